#include "win32/Win32InstanceLock.h"

#include <cstring>

namespace {

constexpr DWORD kHolderBlockSize = kMaxLockHolderText + 1;

LockAttempt Unavailable(const char* what, DWORD error) {
    LockAttempt attempt;
    attempt.error = std::string(what) + " failed with error " + std::to_string(error);
    return attempt;
}

// Closes a handle when the scope ends.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Unmaps a view of a file mapping when the scope ends.
class ScopedView {
public:
    explicit ScopedView(void* view) : view_(view) {}
    ~ScopedView() {
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
        }
    }
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;
    void* get() const { return view_; }

private:
    void* view_;
};

}  // namespace

Win32InstanceLock::~Win32InstanceLock() {
    if (owned_) {
        ReleaseMutex(mutex_);
    }
    if (holder_ != nullptr) {
        CloseHandle(holder_);
    }
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
    }
}

LockAttempt Win32InstanceLock::Acquire(const std::string& program) {
    mutex_ = CreateMutexW(nullptr, FALSE, name_.c_str());
    if (mutex_ == nullptr) {
        const DWORD error = GetLastError();
        // A mutex of another user's that this one may not open: held all the same.
        if (error == ERROR_ACCESS_DENIED) {
            LockAttempt attempt;
            attempt.outcome = LockOutcome::HeldByOther;
            attempt.holder = ReadHolder();
            return attempt;
        }
        return Unavailable("CreateMutexW", error);
    }
    const DWORD waited = WaitForSingleObject(mutex_, 0);
    if (waited == WAIT_TIMEOUT) {
        LockAttempt attempt;
        attempt.outcome = LockOutcome::HeldByOther;
        attempt.holder = ReadHolder();
        CloseHandle(mutex_);
        mutex_ = nullptr;
        return attempt;
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        return Unavailable("WaitForSingleObject", GetLastError());
    }
    owned_ = true;
    PublishHolder(program + " (process " + std::to_string(GetCurrentProcessId()) + ")");
    LockAttempt attempt;
    attempt.outcome = LockOutcome::Acquired;
    return attempt;
}

void Win32InstanceLock::PublishHolder(const std::string& description) {
    const std::wstring name = name_ + kInstanceLockHolderSuffix;
    holder_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBlockSize,
                                 name.c_str());
    if (holder_ == nullptr) {
        return;  // held all the same; a second instance then cannot say by whom
    }
    const ScopedView view(MapViewOfFile(holder_, FILE_MAP_WRITE, 0, 0, kHolderBlockSize));
    if (view.get() != nullptr) {
        const std::size_t length =
            description.size() < kMaxLockHolderText ? description.size() : kMaxLockHolderText;
        auto* block = static_cast<char*>(view.get());
        std::memcpy(block, description.data(), length);
        block[length] = '\0';
    }
}

std::string Win32InstanceLock::ReadHolder() const {
    const std::wstring name = name_ + kInstanceLockHolderSuffix;
    const ScopedHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (mapping.get() == nullptr) {
        return {};
    }
    const ScopedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kHolderBlockSize));
    if (view.get() == nullptr) {
        return {};
    }
    // The block is another process's: read no further than its size, terminated or not.
    const auto* block = static_cast<const char*>(view.get());
    std::size_t length = 0;
    while (length < kMaxLockHolderText && block[length] != '\0') {
        ++length;
    }
    return std::string(block, length);
}
