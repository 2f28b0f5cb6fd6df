// What a descriptor opened for a trace is, from its fstat: a regular file, a FIFO, the null
// device (character device 1:3), or one of the kinds a trace refuses.
#pragma once

#include <sys/stat.h>

#include "trace/TraceTarget.h"

TraceTargetKind TraceTargetKindOf(const struct stat& status);

// The same file: device and inode agree.
bool SameFile(const struct stat& a, const struct stat& b);
