// The instance lock on Windows: a named mutex in the global namespace, one for the machine
// across sessions and users. The holder also keeps a small named shared memory block beside
// it with its description, which a second instance reads. The system frees both when the
// holder ends in any way; a mutex left by a holder that crashed is abandoned, and the next
// instance takes it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/InstanceLock.h"

inline constexpr const wchar_t* kInstanceLockMutexName = L"Global\\KorvantFwUpdate.InstanceLock";
// The holder's description: kMaxLockHolderText characters and a terminating zero.
inline constexpr const wchar_t* kInstanceLockHolderSuffix = L".Holder";

class Win32InstanceLock : public InstanceLock {
public:
    explicit Win32InstanceLock(std::wstring name = kInstanceLockMutexName)
        : name_(std::move(name)) {}
    ~Win32InstanceLock() override;
    Win32InstanceLock(const Win32InstanceLock&) = delete;
    Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

    // Mutex ownership belongs to the calling thread: the lock is released by the same one.
    LockAttempt Acquire(const std::string& program) override;

private:
    void PublishHolder(const std::string& description);
    std::string ReadHolder() const;

    std::wstring name_;
    HANDLE mutex_ = nullptr;
    HANDLE holder_ = nullptr;  // the file mapping with the description
    bool owned_ = false;
};
