// A private object namespace whose boundary is the Administrators group: only a process whose
// token holds that group, enabled (an elevated administrator), can create or open it, so a
// standard user can neither take a name in it first nor open what is in it.
#pragma once

#include <windows.h>

#include <string>

// The SID of the Administrators group (S-1-5-32-544).
PSID AdministratorsSid();

class AdministratorsNamespace {
public:
    AdministratorsNamespace() = default;
    ~AdministratorsNamespace();
    AdministratorsNamespace(const AdministratorsNamespace&) = delete;
    AdministratorsNamespace& operator=(const AdministratorsNamespace&) = delete;

    enum class Result { Open, Unsupported, Failed };
    // Creates the namespace `alias`, or opens it where another process has created it; it
    // stays open, and so do the names in it, while this object lives. Unsupported: the system has
    // no private namespaces (wine 8 implements neither the boundary descriptor nor the namespace);
    // Failed: `error` says why (a standard user is refused access).
    Result Open(const std::wstring& alias, std::string& error);

    // The prefix of an object name in the namespace: "alias\".
    const std::wstring& Prefix() const { return prefix_; }

private:
    HANDLE boundary_ = nullptr;
    HANDLE namespace_ = nullptr;
    std::wstring prefix_;
};
