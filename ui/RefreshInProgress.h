#pragma once
#include "ui/UpdateCommands.h"
inline constexpr int kMaxNestedRefreshes = 4;
