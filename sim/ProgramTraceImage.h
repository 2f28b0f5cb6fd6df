// The firmware image this program carries (in tests, the demo and the fuzz targets: the
// generated test image), read once, for the replay of traces that refer to it.
#pragma once

#include <optional>

#include "cli/CarriedTraceImage.h"
#include "resources/EmbeddedResources.h"

// Null when the program carries no image.
inline const TraceImage* ProgramTraceImage() {
    static const std::optional<TraceImage> image = CarriedTraceImage(ProgramResourceStore());
    return image ? &*image : nullptr;
}
