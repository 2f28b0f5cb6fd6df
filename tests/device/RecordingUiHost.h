// A UiHost that records the message boxes it is asked to show and answers each with OK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/NullUiHost.h"

class RecordingUiHost : public NullUiHost {
public:
    struct Box {
        std::string text;
        std::string caption;
        std::uint32_t style = 0;
    };
    std::vector<Box> boxes;

    int ShowMessageA(const char* text, const char* caption, std::uint32_t style) override {
        boxes.push_back({text, caption, style});
        return 1;
    }
};
