// The guest's system bus and polkitd, for the privileged helper's scenarios: the host's
// dbus-daemon with the package's bus policy and activation file, and a real polkitd with the
// package's actions and a rule that grants them to the test user (tests/vm/run.sh puts them
// in the guest). Started on first use and kept for the rest of the run.
#pragma once

#include <string>

// The guest's unprivileged account, which the polkit rule names.
inline constexpr unsigned kGuestUser = 1000;
inline constexpr const char* kGuestUserRuntime = "/tmp/fwtest-runtime";

// Up, or why not.
bool GuestBusUp(std::string& problem);

// Takes every capability away from this process and what it starts: the bounding set, the
// ambient set and its own sets. False when that fails.
bool DropEveryCapability();

// Modes of the scenarios program for the programs it starts: drops every capability, or
// becomes the test user (with its runtime folder), then runs `argv`. They return only when
// that fails.
int RunWithoutCapabilities(char** argv);
int RunAsGuestUser(char** argv);
