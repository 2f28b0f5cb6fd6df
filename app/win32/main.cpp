// The Windows program entry: the application object, the main window and its ports, in the
// start-up order of the form, then the message loop.
#include <windows.h>

#include <exception>
#include <memory>

#include "ui/fwupdate_main.h"
#include "win32/Win32Application.h"
#include "win32/Win32DeviceIo.h"
#include "win32/Win32DiskInterfaces.h"
#include "win32/Win32MainWindow.h"
#include "win32/Win32ResourceStore.h"
#include "win32/Win32UiHost.h"

namespace {

void RunApplication(Win32Application& application, HINSTANCE instance) {
    // Initialize the application object and give it its title.
    if (!application.Initialize(instance, kApplicationTitle)) {
        return;
    }
    Win32MainWindow window(application);
    if (!window.Create()) {
        return;
    }
    Win32DeviceIo io;
    Win32DiskInterfaces disks;
    Win32ResourceStore resources;
    Win32UiHost host(application, window);
    const Ports ports{io, disks, resources, host};

    // The constructor places the status groups and runs the first refresh, with the window
    // not yet visible; FormCreate then registers for device notifications and sets the caption.
    const std::unique_ptr<TForm1> form = CreateMainForm(ports);
    window.Attach(*form);

    application.SetMainWindow(&window);
    window.Show();
    application.Run();
    // The form goes first: its destructor ends the device-notification registration.
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Win32Application application;
    try {
        RunApplication(application, instance);
    } catch (const std::exception& error) {
        application.ShowException(error.what());
    } catch (...) {
        application.ShowException("");
    }
    return 0;
}
