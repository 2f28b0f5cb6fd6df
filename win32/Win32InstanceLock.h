// The instance lock on Windows: a named mutex in a private namespace whose boundary is the
// Administrators group (AdministratorsNamespace.h), one for the machine across sessions, that
// a standard user can neither take first nor open. The holder keeps a small shared memory block
// beside it with its process id; a second instance names the program of that process as the
// system reports it (QueryFullProcessImageNameW). The system frees both when the holder ends
// in any way; a mutex left by a holder that crashed is abandoned, and the next instance takes
// it. Where the system has no private namespaces (wine), the names are in the global
// namespace.
#pragma once

#include <windows.h>

#include <string>

#include "platform/InstanceLock.h"
#include "win32/AdministratorsNamespace.h"

inline constexpr const wchar_t* kInstanceLockNamespace = L"KorvantFwUpdate";
inline constexpr const wchar_t* kInstanceLockName = L"InstanceLock";
inline constexpr const wchar_t* kInstanceLockGlobalPrefix = L"Global\\KorvantFwUpdate.";
// The holder's block, beside the mutex: its process id.
inline constexpr const wchar_t* kInstanceLockHolderSuffix = L".Holder";

// The prefix of the lock's names, "alias\" in the namespace `alias` that `space` opens, or
// kInstanceLockGlobalPrefix where the system has none; false, with the reason in `error`, when
// the namespace cannot be had (a standard user is refused it).
bool InstanceLockPrefix(AdministratorsNamespace& space, const std::wstring& alias,
                        std::wstring& prefix, std::string& error);

// "fwupdate.exe (process 4242)": the program `process` runs, as the system names it, or
// "process 4242" where it cannot be asked.
std::string DescribeProcess(DWORD process);

class Win32InstanceLock : public InstanceLock {
public:
    explicit Win32InstanceLock(std::wstring name = kInstanceLockName,
                               std::wstring namespaceAlias = kInstanceLockNamespace)
        : name_(std::move(name)), alias_(std::move(namespaceAlias)) {}
    ~Win32InstanceLock() override;
    Win32InstanceLock(const Win32InstanceLock&) = delete;
    Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

    // Mutex ownership belongs to the calling thread: the lock is released by the same one. An
    // object of another type under the mutex's name counts as a holder: the program does not
    // run without the lock. `program` is not used.
    LockAttempt Acquire(const std::string& program) override;

private:
    void PublishHolder(const std::wstring& mutexName);
    std::string ReadHolder(const std::wstring& mutexName) const;

    std::wstring name_;
    std::wstring alias_;
    AdministratorsNamespace namespace_;
    HANDLE mutex_ = nullptr;
    HANDLE holder_ = nullptr;  // the file mapping with the process id
    bool owned_ = false;
};
