// Ports for a build without the Linux device ports: no disk can be listed or opened, and the
// program carries no resources.
#pragma once

#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/ResourceStore.h"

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

class NoResources : public ResourceStore {
  public:
    ResourceData Find(const char*, const char*) const override { return {}; }
};
