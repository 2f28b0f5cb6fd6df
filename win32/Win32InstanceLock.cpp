/*
 * Makes sure one instance runs at a time by owning a named mutex, and lets a refused instance say
 * who has it. Acquire settles the name prefix, opens or creates the mutex and tries to take it
 * without waiting. The winner then writes its process id into a named memory block, which a loser
 * reads and turns into a program name. Failing to publish or read that id never changes the
 * outcome, only what can be said about the holder.
 */
#include "win32/Win32InstanceLock.h"

#include <cstring>

namespace {

constexpr DWORD kHolderBlockSize = sizeof(DWORD);
constexpr DWORD kMaxImagePath = 32768;

LockAttempt Unavailable(const std::string& reason) {
    LockAttempt attempt;
    attempt.error = reason;
    return attempt;
}

LockAttempt Unavailable(const char* what, DWORD error) {
    return Unavailable(std::string(what) + " failed with error " + std::to_string(error));
}

// An empty `holder` means the lock is taken but nobody can say by whom.
LockAttempt Held(std::string holder) {
    LockAttempt attempt;
    attempt.outcome = LockOutcome::HeldByOther;
    attempt.holder = std::move(holder);
    return attempt;
}

// Closes a handle when the scope ends.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        // Null is the failure value of OpenProcess and OpenFileMappingW, so a failed open needs no
        // closing.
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

// The file name of the executable `process` runs, in UTF-8; empty where it cannot be asked.
std::string ProgramOfProcess(DWORD process) {
    const ScopedHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (handle.get() == nullptr) {
        return {};
    }
    std::wstring path(kMaxImagePath, L'\0');
    // In: the buffer's size in characters. Out: the path's length without its terminator, to which
    // the string is then cut.
    DWORD length = kMaxImagePath;
    if (!QueryFullProcessImageNameW(handle.get(), 0, path.data(), &length)) {
        return {};
    }
    path.resize(length);
    // For C:\Tools\fwupdate.exe the last separator is at 8, so the name starts at 9. Without a
    // separator, npos + 1 wraps to 0 and the whole path is kept.
    const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    // The first call only measures; with an explicit length no terminator is counted, so `text`
    // gets exactly the name's bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

}  // namespace

bool InstanceLockPrefix(AdministratorsNamespace& space, const std::wstring& alias,
                        std::wstring& prefix, std::string& error) {
    switch (space.Open(alias, error)) {
        case AdministratorsNamespace::Result::Open:
            prefix = space.Prefix();
            return true;
        case AdministratorsNamespace::Result::Unsupported:
            prefix = kInstanceLockGlobalPrefix;
            return true;
        // No fallback to the global prefix here: instances using different prefixes would lock
        // different mutexes and not see each other.
        case AdministratorsNamespace::Result::Failed:
            break;
    }
    return false;
}

std::string DescribeProcess(DWORD process) {
    const std::string number = "process " + std::to_string(process);
    const std::string program = ProgramOfProcess(process);
    return program.empty() ? number : program + " (" + number + ")";
}

Win32InstanceLock::~Win32InstanceLock() {
    // Released before its handle is closed, and only if the wait succeeded: ReleaseMutex fails for
    // a thread that is not the owner.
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

LockAttempt Win32InstanceLock::Acquire(const std::string& /*program*/) {
    std::string error;
    std::wstring prefix;
    if (!InstanceLockPrefix(namespace_, alias_, prefix, error)) {
        return Unavailable(error);
    }
    const std::wstring mutexName = prefix + name_;
    // Succeeds for an existing mutex too, and asks for no initial ownership, so only the wait
    // below decides who holds it.
    mutex_ = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (mutex_ == nullptr) {
        const DWORD failure = GetLastError();
        // A mutex of another account's that this one may not open: held all the same.
        if (failure == ERROR_ACCESS_DENIED) {
            return Held(ReadHolder(mutexName));
        }
        // An object of another type has the name: whatever made it, this is no lock to run
        // without.
        if (failure == ERROR_INVALID_HANDLE) {
            return Held({});
        }
        return Unavailable("CreateMutexW", failure);
    }
    const DWORD waited = WaitForSingleObject(mutex_, 0);
    if (waited == WAIT_TIMEOUT) {
        CloseHandle(mutex_);
        // Cleared so that the destructor does not close the handle a second time.
        mutex_ = nullptr;
        return Held(ReadHolder(mutexName));
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        return Unavailable("WaitForSingleObject", GetLastError());
    }
    // Set before publishing, so the destructor releases the mutex even if PublishHolder throws.
    owned_ = true;
    PublishHolder(mutexName);
    LockAttempt attempt;
    attempt.outcome = LockOutcome::Acquired;
    return attempt;
}

void Win32InstanceLock::PublishHolder(const std::wstring& mutexName) {
    const std::wstring name = mutexName + kInstanceLockHolderSuffix;
    // Backed by the paging file and zero-filled when new. The handle stays open in `holder_`
    // because the name and the id vanish with the last handle; the view is needed only for the
    // write.
    holder_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBlockSize,
                                 name.c_str());
    if (holder_ == nullptr) {
        return;  // held all the same; a second instance then cannot say by whom
    }
    const ScopedView view(MapViewOfFile(holder_, FILE_MAP_WRITE, 0, 0, kHolderBlockSize));
    if (view.get() != nullptr) {
        const DWORD process = GetCurrentProcessId();
        std::memcpy(view.get(), &process, sizeof process);
    }
}

std::string Win32InstanceLock::ReadHolder(const std::wstring& mutexName) const {
    const std::wstring name = mutexName + kInstanceLockHolderSuffix;
    const ScopedHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (mapping.get() == nullptr) {
        return {};
    }
    const ScopedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kHolderBlockSize));
    if (view.get() == nullptr) {
        return {};
    }
    DWORD process = 0;
    std::memcpy(&process, view.get(), sizeof process);
    // Zero means the block was created but the id not yet written, so the holder is reported as
    // unknown.
    return process == 0 ? std::string() : DescribeProcess(process);
}
