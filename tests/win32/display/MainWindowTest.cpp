// The Windows main window in this process, over a simulated enclosure: what no other process
// can do to it under wine. A move to a monitor of another scale (WM_DPICHANGED, which wine
// never sends and cannot carry between processes), the focus set on an off-screen twin, and
// the end of the session asked for in the middle of the download, with the reason Windows is
// given (wine's ShutdownBlockReasonCreate is a stub, so the calls are recorded here). Needs a
// display.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resources/EmbeddedResources.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "ui/fwupdate_main.h"
#include "win32/ControlIds.h"
#include "win32/DisplayScale.h"
#include "win32/Win32Application.h"
#include "win32/Win32MainWindow.h"
#include "win32/Win32UiHost.h"

namespace {

constexpr UINT kDoubleDpi = 192;
constexpr int kWriteBufferOpcode = 0x3B;

// What the window told Windows about the end of the session.
struct ReasonCalls {
    std::vector<std::pair<HWND, std::wstring>> created;
    std::vector<HWND> destroyed;
};
ReasonCalls reasonCalls;

BOOL WINAPI RecordReason(HWND window, LPCWSTR reason) {
    reasonCalls.created.emplace_back(window, reason);
    return TRUE;
}
BOOL WINAPI RecordRelease(HWND window) {
    reasonCalls.destroyed.push_back(window);
    return TRUE;
}
const SessionEndCalls kRecordedCalls{RecordReason, RecordRelease};

// The device port with a look at each request before it reaches the simulated bridge.
class WatchedDeviceIo : public DeviceIo {
public:
    explicit WatchedDeviceIo(DeviceIo& inner) : inner_(inner) {}
    std::function<void(const PassThroughDirect&)> beforeRequest;

    DeviceHandle Open(const char* path, ShareMode share) override {
        return inner_.Open(path, share);
    }
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        if (beforeRequest) {
            beforeRequest(request);
        }
        return inner_.PassThrough(handle, request);
    }
    void Close(DeviceHandle handle) override { inner_.Close(handle); }
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

private:
    DeviceIo& inner_;
};

class MainWindowOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        UpdateBusy = 0;
        std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
        reasonCalls = {};
        simulated.AttachBridge("usbstor#sim0", SimBridge::Enclosure());
        ASSERT_TRUE(application.Initialize(GetModuleHandleW(nullptr), kApplicationTitle));
        ASSERT_TRUE(window.Create());
        form = CreateMainForm(ports);
        application.SetMainWindow(&window);
        window.Show();
        application.ProcessMessages();
    }
    void TearDown() override {
        form.reset();
        application.SetMainWindow(nullptr);
    }

    HWND Control(ControlId id) const {
        return GetDlgItem(window.Handle(), ControlWindowId(static_cast<std::size_t>(id)));
    }
    SIZE ClientSize() const {
        RECT client;
        GetClientRect(window.Handle(), &client);
        return {client.right, client.bottom};
    }
    RECT RectInClient(HWND control) const {
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, window.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    SimClock clock;
    SimDeviceIo simulated{clock};
    WatchedDeviceIo io{simulated};
    SimDiskInterfaces disks{simulated};
    EmbeddedResourceStore resources = ProgramResourceStore();
    Win32Application application;
    Win32MainWindow window{application, kRecordedCalls};
    Win32UiHost host{application, window};
    Ports ports{io, disks, resources, host, &window};
    std::unique_ptr<TForm1> form;
};

// Moved to a monitor of twice the scale and back, the window lays itself out again at the
// new whole factor: its client area, every control and the size it asks Windows for.
TEST_F(MainWindowOnDisplay, AMoveToAnotherScaleLaysTheWindowOutAgain) {
    struct Step {
        UINT dpi;
        int scale;
    };
    for (const Step step : {Step{kDoubleDpi, 2}, Step{kLayoutDpi, 1}}) {
        SCOPED_TRACE(step.dpi);
        SIZE asked{};
        ASSERT_TRUE(SendMessageW(window.Handle(), WM_GETDPISCALEDSIZE, step.dpi,
                                 reinterpret_cast<LPARAM>(&asked)));
        RECT suggested{40, 30, 40 + asked.cx, 30 + asked.cy};
        SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(step.dpi, step.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        application.ProcessMessages();

        EXPECT_EQ(window.Scale(), step.scale);
        // The frame's edges are the system's: they fit the client area exactly where the
        // window really is at that DPI (wine keeps every window at the system's).
        if (DpiOfWindow(window.Handle()) == step.dpi) {
            const SIZE client = ClientSize();
            EXPECT_EQ(client.cx, kClientWidth * step.scale);
            EXPECT_EQ(client.cy, kClientHeight * step.scale);
        }
        RECT frame;
        GetWindowRect(window.Handle(), &frame);
        EXPECT_EQ(frame.left, suggested.left);
        EXPECT_EQ(frame.top, suggested.top);
        EXPECT_EQ(frame.right - frame.left, asked.cx);
        EXPECT_EQ(frame.bottom - frame.top, asked.cy);
        for (const ControlLayout& layout : kControlLayout) {
            if (layout.kind == ControlKind::ComboBox) {
                continue;  // its height holds its list
            }
            const RECT rect = RectInClient(Control(layout.id));
            EXPECT_EQ(rect.left, layout.left * step.scale) << layout.name;
            EXPECT_EQ(rect.top, layout.top * step.scale) << layout.name;
            EXPECT_EQ(rect.right - rect.left, layout.width * step.scale) << layout.name;
            EXPECT_EQ(rect.bottom - rect.top, layout.height * step.scale) << layout.name;
        }
        const HWND group = GetDlgItem(window.Handle(), GroupWindowId(kScreenUpdateRequired));
        const RECT row = RectInClient(GetDlgItem(group, RowWindowId(kScreenUpdateRequired, 1)));
        EXPECT_EQ(row.left, kRowLeft * step.scale);
        EXPECT_EQ(row.top, kRowTops[1] * step.scale);
        EXPECT_EQ(row.right - row.left, kRowWidth * step.scale);
    }
}

// The off-screen twins are no tab stops, and a focus set on one is handed on to the visible
// button before the next message runs; arrows move only between the buttons one sees. The
// button with the focus is the default one, which Enter presses.
TEST_F(MainWindowOnDisplay, TheFocusNeverStaysOffScreen) {
    const HWND update = Control(ControlId::TntBtn_upd);
    ASSERT_EQ(GetFocus(), update);
    EXPECT_EQ(GetWindowLongW(Control(ControlId::btn_upd), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLongW(Control(ControlId::btn_Exit), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetNextDlgTabItem(window.Handle(), update, FALSE), update);

    for (const ControlId offScreen :
         {ControlId::btn_upd, ControlId::lab_string_version, ControlId::pnl_Descript_5}) {
        SCOPED_TRACE(LayoutOf(offScreen).name);
        SetFocus(Control(offScreen));
        PostMessageW(window.Handle(), WM_NULL, 0, 0);
        application.ProcessMessages();
        EXPECT_EQ(GetFocus(), update);
    }
    for (const WPARAM arrow : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
        SCOPED_TRACE(arrow);
        PostMessageW(update, WM_KEYDOWN, arrow, 0);
        application.ProcessMessages();
        EXPECT_EQ(GetFocus(), update);
    }
    EXPECT_EQ(SendMessageW(update, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
    PostMessageW(update, WM_KEYDOWN, VK_RETURN, 0);
    application.ProcessMessages();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
    EXPECT_EQ(GetFocus(), Control(ControlId::TntBtn_exit));
}

// While the update runs, Windows is told the end of the session is refused and why; once it
// has ended, the session may end again.
TEST_F(MainWindowOnDisplay, TheSessionCannotEndDuringTheUpdate) {
    std::vector<LRESULT> answers;
    int writes = 0;
    io.beforeRequest = [&](const PassThroughDirect& request) {
        if (request.Cdb[0] == kWriteBufferOpcode && ++writes == 30) {  // mid-download
            answers.push_back(SendMessageW(window.Handle(), WM_QUERYENDSESSION, 0, 0));
        }
    };
    EXPECT_EQ(SendMessageW(window.Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);

    SendMessageW(Control(ControlId::TntBtn_upd), BM_CLICK, 0, 0);
    application.ProcessMessages();

    ASSERT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
    EXPECT_EQ(answers, std::vector<LRESULT>{FALSE});
    ASSERT_EQ(reasonCalls.created.size(), 1u);
    EXPECT_EQ(reasonCalls.created[0].first, window.Handle());
    EXPECT_EQ(reasonCalls.created[0].second, L"Updating the enclosure's firmware: do not turn off");
    EXPECT_EQ(reasonCalls.destroyed, std::vector<HWND>{window.Handle()});
    EXPECT_EQ(SendMessageW(window.Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
}

}  // namespace
