// Helpers of the scenarios that drive the window.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tests/vm/scenarios/EnclosureGadget.h"
#include "tests/vm/scenarios/Scenario.h"
#include "tests/vm/scenarios/ToolUnderTest.h"

// Runs the window until the refresh timer has fired after the last device event, no timer
// runs and `settled` holds; then checks that the refresh came 500 ms after the last event.
// Returns false (with a failed check) when that does not happen in time.
bool SettleAfterDeviceChange(Scenario& scenario, ToolUnderTest& tool, const char* what,
                             const std::function<bool()>& settled);

// Plugs or unplugs the gadget while the window keeps running, until its refresh settled.
bool PlugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget);
bool UnplugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget);

// The list item of the simulated enclosure.
inline constexpr const char* kEnclosureItem = "<<USB>> Tolvi   R9 M.2 NVMe     ";

// Gives the gadget the image the tool carries, so its state tells whether it holds it.
bool TellGadgetTheImage(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget);
