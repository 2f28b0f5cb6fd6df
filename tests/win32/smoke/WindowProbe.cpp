// Looks at the running program's window from outside, as the smoke test under Xvfb does.
// SCALE is the whole factor the window is expected to be drawn at (default 1); DIR, where the
// probe saves pictures of the client area (BMP files) on the way.
//   window_probe inspect [SCALE]   the program opens on the no-device screen, as laid out
//   window_probe refresh           device-node changes lead to one refresh, 500 ms after the last
//   window_probe close             the title-bar close ends the program
//   window_probe second            with the program running, a second one started: its box says
//                                  which program holds the instance lock, and no second window
//                                  comes
// With the demo over simulated enclosures:
//   window_probe update [SCALE [DIR]]  one enclosure: the focus is on a button one sees at every
//                                  step; Space on UPDATE runs the update to the success screen,
//                                  during which the end of the session is refused; refreshes
//                                  hide EXIT, then (after a power cycle) UPDATE; Space on EXIT
//                                  ends the program
//   window_probe failure           one enclosure that refuses the download: Space on UPDATE
//                                  runs the update to the failure screen, Space on EXIT ends the
//                                  program
//   window_probe multiple          two enclosures: the warning box comes before the window,
//                                  which then shows the several-devices screen
// Prints what it sees (the focus at every step); exits 1 when a check fails, 2 when the window
// does not come up.
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/win32/DemoControl.h"
#include "resources/WindowLayout.h"
#include "tests/win32/smoke/ClientPicture.h"
#include "win32/ControlIds.h"

namespace {

constexpr const char* kCaption = "Tolvi R9 M.2 SSD Enclosure Tool EN v1.0";
constexpr DWORD kWaitMs = 30000;
constexpr DWORD kPollMs = 5;
constexpr DWORD kAnswerMs = 5000;
constexpr DWORD kFocusSettlesMs = 2000;

int failures = 0;
int scale = 1;           // the whole factor the window is expected to be drawn at
std::string pictureDir;  // where pictures go; none when empty

void Check(bool ok, const std::string& what, const std::string& seen) {
    std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", what.c_str(), seen.c_str());
    failures += ok ? 0 : 1;
}

// Polls `done` until it holds; the milliseconds it took, or -1 after `timeoutMs`.
long WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (done()) {
            return static_cast<long>(GetTickCount() - start);
        }
        Sleep(kPollMs);
    }
    return -1;
}

bool Visible(HWND window) {
    return window != nullptr && IsWindowVisible(window) != FALSE;
}

std::string Text(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; *text != u'\0'; ++text) {
        narrow.push_back(static_cast<char>(*text));
    }
    return narrow;
}

HWND MainWindow() {
    const HWND window = FindWindowA(nullptr, kCaption);
    return Visible(window) ? window : nullptr;
}

HWND Group(HWND window, std::size_t screen) {
    return GetDlgItem(window, GroupWindowId(screen));
}

std::string Row(HWND window, std::size_t screen, std::size_t row) {
    return Text(GetDlgItem(Group(window, screen), RowWindowId(screen, row)));
}

HWND Button(HWND window, ControlId id) {
    return GetDlgItem(window, ControlWindowId(static_cast<std::size_t>(id)));
}

// Exactly `screen` is visible, with the rows of the layout (`skipRow` aside).
void CheckScreen(HWND window, std::size_t screen, std::size_t skipRow = kRowsPerScreen) {
    for (std::size_t other = 0; other < kScreenCount; ++other) {
        const bool visible = Visible(Group(window, other));
        if (other == screen || visible) {
            Check(visible == (other == screen), "visible screen", kScreenLayout[other].groupName);
        }
    }
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        if (row != skipRow) {
            const std::string text = Row(window, screen, row);
            Check(text == Narrow(kScreenLayout[screen].rows[row].caption), "row",
                  "\"" + text + "\"");
        }
    }
}

// A button is shown and enabled, or hidden.
bool ButtonAsExpected(HWND window, ControlId id, bool shown) {
    const HWND button = Button(window, id);
    return shown ? Visible(button) && IsWindowEnabled(button) != FALSE : !Visible(button);
}

void CheckButtons(HWND window, bool update, bool exit) {
    for (const auto& [id, shown] :
         {std::pair{ControlId::TntBtn_upd, update}, std::pair{ControlId::TntBtn_exit, exit}}) {
        Check(ButtonAsExpected(window, id, shown), shown ? "button shown" : "button hidden",
              LayoutOf(id).name);
    }
}

// The control of `window` that has the keyboard focus, as its thread sees it; null when none.
HWND Focus(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) == FALSE) {
        return nullptr;
    }
    return info.hwndFocus;
}

std::string FocusName(HWND window, HWND focus) {
    if (focus == nullptr) {
        return "nothing";
    }
    if (focus == window) {
        return "the window";
    }
    const int id = GetDlgCtrlID(focus) - kControlIdBase;
    const std::string name = id >= 0 && id < static_cast<int>(kControlCount)
                                 ? LayoutOf(static_cast<ControlId>(id)).name
                                 : "control " + std::to_string(GetDlgCtrlID(focus));
    return name + (IsWindowEnabled(focus) == FALSE ? " (disabled)" : "") +
           (Visible(focus) ? "" : " (hidden)");
}

bool WaitForClose(HWND window) {
    const bool gone = WaitUntil([&] { return IsWindow(window) == FALSE; }, 10000) >= 0;
    Check(gone, "closed", gone ? "the window is gone" : "the window is still there");
    return gone;
}

int Inspect(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    Check(client.right == kClientWidth * scale && client.bottom == kClientHeight * scale,
          "client area (" + std::to_string(scale) + " times the layout)",
          std::to_string(client.right) + " x " + std::to_string(client.bottom));

    const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) != 0 &&
              (style & WS_MINIMIZEBOX) != 0 && (style & WS_MAXIMIZEBOX) == 0 &&
              (style & WS_THICKFRAME) == 0,
          "single border, system menu and minimize box only", std::to_string(style));

    RECT frame;
    GetWindowRect(window, &frame);
    const int dx = (frame.left + frame.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
    const int dy = (frame.top + frame.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
    Check(std::abs(dx) <= 1 && std::abs(dy) <= 1, "centred on the desktop",
          "off by " + std::to_string(dx) + ", " + std::to_string(dy));

    const HWND owner = GetWindow(window, GW_OWNER);
    Check(owner != nullptr && Text(owner) == kApplicationTitle, "task-bar title",
          owner != nullptr ? Text(owner) : "no owner");

    CheckScreen(window, kScreenNoDevice);
    CheckButtons(window, false, false);
    return failures == 0 ? 0 : 1;
}

// Hides the no-device screen behind the program's back and sends `events` device-node
// changes `spacingMs` apart. A refresh shows the screen again; returns the milliseconds from
// the first change until then, or -1.
long RefreshDelay(HWND window, int events, DWORD spacingMs) {
    const HWND group = Group(window, kScreenNoDevice);
    ShowWindow(group, SW_HIDE);
    const DWORD start = GetTickCount();
    for (int i = 0; i < events; ++i) {
        if (i > 0) {
            Sleep(spacingMs);
        }
        const LRESULT result = SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        if (result != 0 || Visible(group)) {
            return -1;  // handled at once instead of by the timer
        }
    }
    const long waited = WaitUntil([&] { return Visible(group); }, 5000);
    return waited < 0 ? -1 : static_cast<long>(GetTickCount() - start);
}

int Refresh(HWND window) {
    const long single = RefreshDelay(window, 1, 0);
    Check(single >= 480 && single <= 2000, "one change, one refresh 500 ms later",
          std::to_string(single) + " ms");
    const long burst = RefreshDelay(window, 3, 200);
    Check(burst >= 880 && burst <= 2500,
          "three changes 200 ms apart, refresh 500 ms after the last",
          std::to_string(burst) + " ms");
    return failures == 0 ? 0 : 1;
}

int Close(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return WaitForClose(window) ? 0 : 1;
}

// Whether `control` lies wholly inside the window's client area, where the screen shows it.
bool OnScreen(HWND window, HWND control) {
    RECT client;
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT rect;
    GetWindowRect(control, &rect);
    return rect.left >= client.left && rect.top >= client.top && rect.right <= client.right &&
           rect.bottom <= client.bottom;
}

std::string FocusSeen(HWND window, HWND focus) {
    std::string seen = FocusName(window, focus);
    if (focus != nullptr && focus != window) {
        RECT rect;
        GetWindowRect(focus, &rect);
        POINT at{rect.left, rect.top};
        ScreenToClient(window, &at);
        seen += " at " + std::to_string(at.x) + "," + std::to_string(at.y) + " " +
                std::to_string(rect.right - rect.left) + "x" +
                std::to_string(rect.bottom - rect.top) +
                (OnScreen(window, focus) ? ", on screen" : ", OFF SCREEN");
    }
    return seen;
}

// The focus is on `expected`, shown, enabled and inside the client area.
void CheckFocusSeen(HWND window, ControlId expected, const std::string& when) {
    const HWND button = Button(window, expected);
    const bool seen = WaitUntil(
                          [&] {
                              const HWND focus = Focus(window);
                              return focus == button && Visible(focus) &&
                                     IsWindowEnabled(focus) != FALSE && OnScreen(window, focus);
                          },
                          kFocusSettlesMs) >= 0;
    Check(seen, "focus " + when, FocusSeen(window, Focus(window)));
}

void Press(HWND target, WPARAM key) {
    PostMessageA(target, WM_KEYDOWN, key, 0);
    PostMessageA(target, WM_KEYUP, key, 0);
}

// The window's answer when Windows asks whether the session may end (a log-off): TRUE, FALSE,
// or -1 when it gave none.
LRESULT AskToEndSession(HWND window) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                            kAnswerMs, &answer) == 0) {
        return -1;
    }
    return static_cast<LRESULT>(answer);
}

void CheckEndSession(HWND window, bool allowed, const std::string& when) {
    const LRESULT answer = AskToEndSession(window);
    Check(answer == (allowed ? TRUE : FALSE),
          std::string(allowed ? "the session may end " : "the end of the session refused ") + when,
          answer < 0        ? "no answer"
          : answer != FALSE ? "allowed"
                            : "refused");
}

void SavePicture(HWND window, const char* name) {
    if (pictureDir.empty()) {
        return;
    }
    const std::string path = pictureDir + "/" + name + ".bmp";
    Check(SaveClientPicture(window, path.c_str()), "picture of the client area", path);
}

// Waits for `screen` with UPDATE and EXIT shown as given, the end state of a command.
bool WaitForScreen(HWND window, std::size_t screen, bool update, bool exit) {
    return WaitUntil([&] {
               return Visible(Group(window, screen)) &&
                      ButtonAsExpected(window, ControlId::TntBtn_upd, update) &&
                      ButtonAsExpected(window, ControlId::TntBtn_exit, exit);
           }) >= 0;
}

// A device change as Windows sends it, once an enclosure has been plugged or unplugged.
void DeviceChanged(HWND window) {
    SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

int Update(HWND window) {
    CheckScreen(window, kScreenUpdateRequired, kVersionRow);
    Check(Row(window, kScreenUpdateRequired, kVersionRow) == "Firmware version: 00.02.00.09",
          "version row", Row(window, kScreenUpdateRequired, kVersionRow));
    CheckButtons(window, true, false);
    CheckFocusSeen(window, ControlId::TntBtn_upd, "at start");
    SavePicture(window, "start");
    Press(Focus(window), VK_TAB);
    CheckFocusSeen(window, ControlId::TntBtn_upd, "after Tab (the only button shown)");
    CheckEndSession(window, true, "before the update");

    // Space on UPDATE starts the update, which disables UPDATE and holds the session.
    Press(Focus(window), VK_SPACE);
    const bool running = WaitUntil([&] {
                             return Visible(Group(window, kScreenUpdating)) &&
                                    IsWindowEnabled(Button(window, ControlId::TntBtn_upd)) == FALSE;
                         }) >= 0;
    Check(running, "Space on UPDATE runs the update", running ? "the updating screen" : "no");
    CheckEndSession(window, false, "while the update runs");
    // No button can take the focus while the update runs: the window itself keeps it.
    const bool windowKeeps =
        WaitUntil([&] { return Focus(window) == window; }, kFocusSettlesMs) >= 0;
    Check(windowKeeps, "focus while the update runs", FocusSeen(window, Focus(window)));
    // The program shows the success screen first and then swaps UPDATE for EXIT; this
    // process may look in between, so it waits for the whole end state.
    Check(WaitForScreen(window, kScreenUpdateSuccess, false, true), "update to the success screen",
          "");
    CheckScreen(window, kScreenUpdateSuccess);
    CheckButtons(window, false, true);
    CheckFocusSeen(window, ControlId::TntBtn_exit, "after a success");
    CheckEndSession(window, true, "after the update");
    SavePicture(window, "success");
    Press(Focus(window), VK_TAB);
    CheckFocusSeen(window, ControlId::TntBtn_exit, "after Tab (the only button shown)");

    // A refresh before the power cycle: the enclosure still runs the old firmware, so UPDATE
    // comes back and EXIT goes.
    DeviceChanged(window);
    Check(WaitForScreen(window, kScreenUpdateRequired, true, false),
          "a refresh before the power cycle offers UPDATE again", "");
    CheckFocusSeen(window, ControlId::TntBtn_upd, "after a refresh hiding EXIT");

    // Power-cycled, the enclosure runs the new firmware: the refresh hides UPDATE.
    const HWND devices = FindWindowExW(HWND_MESSAGE, nullptr, kDemoControlClass, nullptr);
    Check(devices != nullptr && SendMessageW(devices, kDemoPowerCycle, 0, 0) == 1,
          "enclosure power-cycled", "");
    DeviceChanged(window);
    Check(WaitForScreen(window, kScreenUpToDate, false, true),
          "the refresh after the power cycle shows up to date", "");
    CheckFocusSeen(window, ControlId::TntBtn_exit, "after a refresh hiding UPDATE");

    // Space on EXIT ends the program.
    Press(Focus(window), VK_SPACE);
    WaitForClose(window);
    return failures == 0 ? 0 : 1;
}

int Failure(HWND window) {
    CheckScreen(window, kScreenUpdateRequired, kVersionRow);
    CheckFocusSeen(window, ControlId::TntBtn_upd, "at start");
    Press(Focus(window), VK_SPACE);
    Check(WaitForScreen(window, kScreenUpdateFail, false, true),
          "Space on UPDATE runs the update to the failure screen", "");
    CheckScreen(window, kScreenUpdateFail);
    CheckFocusSeen(window, ControlId::TntBtn_exit, "after a failure");
    Press(Focus(window), VK_SPACE);
    WaitForClose(window);
    return failures == 0 ? 0 : 1;
}

// The texts of a message box's controls, each followed by '|'.
std::string BoxText(HWND box) {
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        text += Text(child) + "|";
    }
    return text;
}

// Before the main window: the warning box without owner, titled by lab_String_Warring.
int Multiple() {
    HWND box = nullptr;
    WaitUntil([&] { return Visible(box = FindWindowA("#32770", "Warring")); });
    Check(box != nullptr, "warning box", box != nullptr ? "\"Warring\"" : "none");
    if (box == nullptr) {
        return 2;
    }
    Check(GetWindow(box, GW_OWNER) == nullptr, "no owner window", "");
    Check(MainWindow() == nullptr, "main window not yet shown", "");
    const std::string text = BoxText(box);
    Check(text.find(Narrow(LayoutOf(ControlId::lab_String_MultipleAttach).caption)) !=
              std::string::npos,
          "warning text", text);

    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    HWND window = nullptr;
    WaitUntil([&] { return (window = MainWindow()) != nullptr; });
    if (window == nullptr) {
        Check(false, "main window after the box", "none");
        return 2;
    }
    CheckScreen(window, kScreenMultipleAttach);
    CheckButtons(window, false, false);
    return Close(window);
}

BOOL CALLBACK CountMainWindow(HWND window, LPARAM counted) {
    if (Visible(window) && Text(window) == kCaption) {
        ++*reinterpret_cast<int*>(counted);
    }
    return TRUE;
}

int VisibleMainWindows() {
    int count = 0;
    EnumWindows(CountMainWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The second instance's box, without owner, before any window of its own; OK ends it.
int Second() {
    HWND box = nullptr;
    WaitUntil([&] { return Visible(box = FindWindowA("#32770", "Warning")); });
    Check(box != nullptr, "box of the second instance", box != nullptr ? "\"Warning\"" : "none");
    if (box == nullptr) {
        return 2;
    }
    Check(GetWindow(box, GW_OWNER) == nullptr, "no owner window", "");
    const std::string text = BoxText(box);
    Check(text.find("Another firmware update tool is running: fwupdate.exe (process ") !=
              std::string::npos,
          "names the holder", text);
    Check(VisibleMainWindows() == 1, "only the first instance's window",
          std::to_string(VisibleMainWindows()) + " windows");
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    const bool gone = WaitUntil([&] { return IsWindow(box) == FALSE; }, 10000) >= 0;
    Check(gone, "box closed", "");
    Check(VisibleMainWindows() == 1, "still only the first instance's window",
          std::to_string(VisibleMainWindows()) + " windows");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Each line goes out as it is written: through a pipe the C runtime would hold them all
    // until exit, and a probe stopped by the script's timeout would show nothing.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Coordinates in the screen's own pixels, as the window itself sees them.
    SetProcessDPIAware();
    const std::string command = argc >= 2 ? argv[1] : "";
    scale = argc >= 3 ? std::atoi(argv[2]) : 1;
    pictureDir = argc >= 4 ? argv[3] : "";
    if (command == "multiple") {
        return Multiple();
    }
    if (command == "second") {
        return Second();
    }
    int (*const run)(HWND) = command == "inspect"   ? Inspect
                             : command == "refresh" ? Refresh
                             : command == "close"   ? Close
                             : command == "update"  ? Update
                             : command == "failure" ? Failure
                                                    : nullptr;
    if (run == nullptr || scale < 1) {
        std::fprintf(stderr,
                     "usage: window_probe inspect|refresh|close|update|failure|multiple|second "
                     "[SCALE [DIR]]\n");
        return 2;
    }
    HWND window = nullptr;
    WaitUntil([&] { return (window = MainWindow()) != nullptr; });
    if (window == nullptr) {
        std::printf("FAIL no window titled \"%s\"\n", kCaption);
        return 2;
    }
    return run(window);
}
