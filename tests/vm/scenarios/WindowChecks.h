// What the scenarios that drive the window share: running it while a gadget is plugged or
// unplugged until its refresh settled, the checks of the screens, and summaries of what the
// tool sent.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/vm/scenarios/EnclosureGadget.h"
#include "tests/vm/scenarios/Scenario.h"
#include "tests/vm/scenarios/ToolUnderTest.h"

using Clock = std::chrono::steady_clock;

// The list item of the simulated enclosure.
inline constexpr const char* kEnclosureItem = "<<USB>> Tolvi   R9 M.2 NVMe     ";

// Runs the window until the refresh timer has fired after the last device event, no timer
// runs and `settled` holds; then checks that the refresh came no sooner than the window's
// 500 ms timer allows after the last event it received (both read on the window's clock, in
// the timer's milliseconds), and not more than the emulator's slack later.
// Returns false (with a failed check) when that does not happen in time.
bool SettleAfterDeviceChange(Scenario& scenario, ToolUnderTest& tool, const char* what,
                             const std::function<bool()>& settled);
// True once the window's feed has received this kernel event since its record was cleared.
bool Received(ToolUnderTest& tool, const char* action, const char* subsystem, const char* devtype);

// Plugs or unplugs the gadget while the window keeps running, until its refresh settled.
bool PlugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget);
bool UnplugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget);

// Gives the gadget the image the tool carries, so its state tells whether it holds it.
bool TellGadgetTheImage(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget);

// The enclosure listed alone on the update-required screen, UPDATE shown, EXIT hidden.
void CheckStartScreen(Scenario& scenario, ToolUnderTest& tool, const char* when);
// Screen 7, or 8 with "Update Fail!"; EXIT shown and enabled, UPDATE hidden; UpdateBusy 0.
void CheckUpdateOutcome(Scenario& scenario, ToolUnderTest& tool, bool success);

// "WRITE_BUFFER x65, READ_BUFFER x66, ..." in first-seen order.
std::string CommandSummary(const std::vector<const RecordedExchange*>& exchanges);
int CountWhere(const std::vector<const RecordedExchange*>& exchanges,
               const std::function<bool(const ExchangeRecord&)>& match);
// A data-out request that got past the open.
bool IsDataOutSent(const ExchangeRecord& record);
std::string Join(const std::vector<std::string>& items);
double Seconds(Clock::duration duration);
