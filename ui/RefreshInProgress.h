// What the update command needs to know of the rest of the form: whether a device-list
// refresh is running. A refresh holds a RefreshInProgress for its whole run; an UPDATE click
// that reaches the form through one of its message pumps is ignored, so no update ever runs
// nested inside a refresh.
#pragma once

class RefreshInProgress {
public:
    RefreshInProgress() { ++depth_; }
    ~RefreshInProgress() { --depth_; }
    RefreshInProgress(const RefreshInProgress&) = delete;
    RefreshInProgress& operator=(const RefreshInProgress&) = delete;

    static bool Running() { return depth_ != 0; }

private:
    inline static int depth_ = 0;
};
