// Owners of the sd-bus and sd-event objects the helper and its clients hold: each drops its
// reference when destroyed.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>

namespace sdbus_detail {
// The release function is a template argument, so the deleter holds no state and the owner stays
// as small as a plain pointer. std::unique_ptr does not call it for null.
template <typename T, T* (*Unref)(T*)>
struct Unreffer {
    void operator()(T* object) const { Unref(object); }
};
}  // namespace sdbus_detail

using SdBusPtr = std::unique_ptr<sd_bus, sdbus_detail::Unreffer<sd_bus, sd_bus_flush_close_unref>>;
using SdBusMessagePtr =
    std::unique_ptr<sd_bus_message, sdbus_detail::Unreffer<sd_bus_message, sd_bus_message_unref>>;
using SdBusSlotPtr =
    std::unique_ptr<sd_bus_slot, sdbus_detail::Unreffer<sd_bus_slot, sd_bus_slot_unref>>;
using SdBusTrackPtr =
    std::unique_ptr<sd_bus_track, sdbus_detail::Unreffer<sd_bus_track, sd_bus_track_unref>>;
using SdEventPtr = std::unique_ptr<sd_event, sdbus_detail::Unreffer<sd_event, sd_event_unref>>;
using SdEventSourcePtr =
    std::unique_ptr<sd_event_source,
                    sdbus_detail::Unreffer<sd_event_source, sd_event_source_disable_unref>>;

// sd_bus_error, freed when destroyed.
class SdBusError {
public:
    SdBusError() = default;
    // Frees what a failed call stored in the error; on one still unset it does nothing.
    ~SdBusError() { sd_bus_error_free(&error_); }
    // A copy would hold the same strings and free them a second time.
    SdBusError(const SdBusError&) = delete;
    SdBusError& operator=(const SdBusError&) = delete;

    // For sd-bus calls to fill in; the object keeps ownership of what they store.
    sd_bus_error* get() { return &error_; }
    bool IsSet() const { return sd_bus_error_is_set(&error_) != 0; }
    const char* Name() const { return error_.name != nullptr ? error_.name : ""; }
    // An empty text instead of null, because callers build a std::string from it.
    const char* Message() const { return error_.message != nullptr ? error_.message : ""; }

private:
    // sd-bus expects an error to be initialised before a call may set it.
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};
