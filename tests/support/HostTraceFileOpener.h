// The platform's own trace file opener, with which the tests write real files in a temporary
// folder, with the test process's own rights.
#pragma once

#ifdef _WIN32
#include "win32/Win32TraceFileOpener.h"
using HostTraceFileOpener = Win32TraceFileOpener;
#else
#include "linux/trace/LinuxTraceFileOpener.h"
using HostTraceFileOpener = LinuxTraceFileOpener;
#endif
