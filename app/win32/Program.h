// The Windows program over a given set of device ports: the application object, the main
// window, the form, in the start-up order of the form, then the message loop.
#pragma once

#include <windows.h>

#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/InstanceLock.h"
#include "platform/ResourceStore.h"

// Returns the program's exit code, 0. An error that escapes is shown, as the framework's
// exception display does. With a `lock`, the program first takes it: while another instance
// holds it, a box says which, and the program ends before its window appears or a device is
// touched. The demo on simulated devices takes none.
int RunProgram(HINSTANCE instance, DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources,
               InstanceLock* lock);
