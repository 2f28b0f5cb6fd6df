// Trace files kept in memory, for the fuzz targets and benchmarks, which write nothing to
// disk: a path opens as a new file unless it is there already, then only when replaced.
#pragma once

#include <map>
#include <string>

#include "trace/TraceFileOpener.h"

class SimTraceFileOpener : public TraceFileOpener {
public:
    OpenedTrace Open(const std::string& path, ExistingTrace existing) override;

    std::map<std::string, std::string> files;  // path: what was written to it
};
