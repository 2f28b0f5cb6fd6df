// The Windows program over a given set of device ports: the application object, the main
// window, the form, in the start-up order of the form, then the message loop.
#pragma once

#include <windows.h>

#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/ResourceStore.h"

// Returns the program's exit code, 0. An error that escapes is shown, as the framework's
// exception display does.
int RunProgram(HINSTANCE instance, DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources);
