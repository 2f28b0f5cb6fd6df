// The firmware image the program carries, as its traces refer to it: the bytes its resource
// store serves and their SHA-256. A traced run hands it to the trace, and a replay resolves the
// trace's references to it.
#pragma once

#include <optional>

#include "platform/ResourceStore.h"
#include "trace/TraceImage.h"

// None when `store` serves no firmware image, or its digest cannot be computed.
std::optional<TraceImage> CarriedTraceImage(const ResourceStore& store);
