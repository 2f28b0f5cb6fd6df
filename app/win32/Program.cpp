#include "app/win32/Program.h"

#include <exception>
#include <memory>

#include "lock/StartupLock.h"
#include "ui/fwupdate_main.h"
#include "win32/Win32Application.h"
#include "win32/Win32MainWindow.h"
#include "win32/Win32UiHost.h"

namespace {

// The name a second instance is told.
constexpr const char* kProgramName = "fwupdate.exe";

void Run(Win32Application& application, HINSTANCE instance, DeviceIo& io, DiskInterfaces& disks,
         ResourceStore& resources, InstanceLock* lock) {
    // Initialize the application object and give it its title.
    if (!application.Initialize(instance, kApplicationTitle)) {
        return;
    }
    Win32MainWindow window(application);
    if (!window.Create()) {
        return;
    }
    Win32UiHost host(application, window);
    if (lock != nullptr && !TakeInstanceLock(*lock, kProgramName, host)) {
        return;
    }
    const Ports ports{io, disks, resources, host, &window};

    // The constructor places the status groups and runs the first refresh, with the window
    // not yet visible; FormCreate then registers for device notifications and sets the caption.
    const std::unique_ptr<TForm1> form = CreateMainForm(ports);

    application.SetMainWindow(&window);
    window.Show();
    application.Run();
    // The form goes first: its destructor ends the device-notification registration.
}

}  // namespace

int RunProgram(HINSTANCE instance, DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources,
               InstanceLock* lock) {
    Win32Application application;
    try {
        Run(application, instance, io, disks, resources, lock);
    } catch (const std::exception& error) {
        application.ShowException(error.what());
    } catch (...) {
        application.ShowException("");
    }
    return 0;
}
