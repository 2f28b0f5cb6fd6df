// Ports for a build without the Linux device ports: no disk can be listed or opened.
#pragma once

#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"

class NoDeviceIo : public DeviceIo {
  public:
    DeviceHandle Open(const char*, ShareMode) override { return kInvalidDeviceHandle; }
    bool PassThrough(DeviceHandle, PassThroughDirect&) override { return false; }
    void Close(DeviceHandle) override {}
    void Sleep(std::uint32_t) override {}
};

class NoDisks : public DiskInterfaces {
  public:
    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override { return nullptr; }
};
