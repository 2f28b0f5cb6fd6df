// The platform's own trace files, which the tests write real files in the temporary folder
// with: opened with the test process's rights.
#pragma once

#ifdef _WIN32
#include "win32/Win32TraceFileOpener.h"
using HostTraceFileOpener = Win32TraceFileOpener;
#else
#include "linux/trace/LinuxTraceFileOpener.h"
using HostTraceFileOpener = LinuxTraceFileOpener;
#endif
