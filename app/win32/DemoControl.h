// How a test reaches the Windows demo's simulated enclosures from outside: a message-only
// window of the demo, found with FindWindowExW(HWND_MESSAGE, ...), takes these messages.
#pragma once

#include <windows.h>

inline constexpr wchar_t kDemoControlClass[] = L"KorvantFwUpdateDemoDevices";

// Power-cycles every simulated enclosure (as a person unplugging it and plugging it back in):
// one that took the update runs the new firmware from then on. The device-change message that
// follows is the sender's to send. Answers 1.
inline constexpr UINT kDemoPowerCycle = WM_APP + 1;
