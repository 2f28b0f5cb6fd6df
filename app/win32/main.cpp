// The Windows program: the ports of the system. The command line is not used.
#include <windows.h>

#include "app/win32/Program.h"
#include "update/ImageFileStore.h"
#include "win32/Win32DeviceIo.h"
#include "win32/Win32DiskInterfaces.h"
#include "win32/Win32ImageFiles.h"
#include "win32/Win32InstanceLock.h"
#include "win32/Win32ResourceStore.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Win32DeviceIo io;
    Win32DiskInterfaces disks;
    // A build that pins the image's digest but carries no image takes the file beside it.
    const Win32ResourceStore carried;
    const Win32ImageFiles imageFiles;
    ImageFileStore resources(carried, imageFiles, InstalledImagePath(),
                             ImageFileUse::WhereNotCarried);
    Win32InstanceLock lock;
    return RunProgram(instance, io, disks, resources, &lock);
}
