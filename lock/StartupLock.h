// Taking the instance lock at start-up, and what a second instance tells the person.
#pragma once

#include <string>

#include "platform/InstanceLock.h"
#include "platform/UiHost.h"

inline constexpr const char* kLockHeldCaption = "Warning";

// The text a second instance shows: which program holds the lock, and what to do.
std::string LockHeldText(const std::string& holder);

// Keeps only printable ASCII of a holder description (a program name can hold anything), at most
// kMaxLockHolderText characters of it.
std::string SanitizedHolder(const std::string& text);

// Takes `lock` for `program`. When another instance holds it, shows LockHeldText in a box
// through `ui` and returns false: the caller ends without touching a device. When the
// platform cannot set the lock up at all, says so on the debug output and returns true (the
// tool stays usable; it is then not kept from running twice).
bool TakeInstanceLock(InstanceLock& lock, const std::string& program, UiHost& ui);
