// Whether a device-list refresh is running, how deep refreshes nest, and how many have
// started. A refresh holds a RefreshInProgress for its whole run; an UPDATE click
// that reaches the form through one of its message pumps is ignored, so no update ever runs
// nested inside a refresh.
#pragma once

// How many refreshes may run inside one another's message pumps; a timer tick that would
// start one more re-arms the timer instead.
inline constexpr int kMaxNestedRefreshes = 4;

class RefreshInProgress {
public:
    RefreshInProgress() {
        ++depth_;
        ++started_;
    }
    ~RefreshInProgress() { --depth_; }
    RefreshInProgress(const RefreshInProgress&) = delete;
    RefreshInProgress& operator=(const RefreshInProgress&) = delete;

    static bool Running() { return depth_ != 0; }
    static int Depth() { return depth_; }
    // Refreshes started since the program began.
    static unsigned Started() { return started_; }

private:
    inline static int depth_ = 0;
    inline static unsigned started_ = 0;
};
