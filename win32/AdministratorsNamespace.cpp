#include "win32/AdministratorsNamespace.h"

namespace {

// A namespace that another process closed between our create and open is made anew.
constexpr int kAttempts = 3;

// The Administrators group, S-1-5-32-544, in a SID's binary form. Built here, not by
// CreateWellKnownSid, which would make the program import ADVAPI32 for this alone.
struct AdministratorsSidBytes {
    BYTE revision = SID_REVISION;
    BYTE subAuthorityCount = 2;
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    DWORD subAuthority[2] = {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
};
static_assert(sizeof(AdministratorsSidBytes) == 16, "a SID with two subauthorities");

std::string Failure(const char* what, DWORD error) {
    return std::string(what) + " failed with error " + std::to_string(error);
}

}  // namespace

PSID AdministratorsSid() {
    static AdministratorsSidBytes sid;
    return &sid;
}

AdministratorsNamespace::~AdministratorsNamespace() {
    if (namespace_ != nullptr) {
        ClosePrivateNamespace(namespace_, 0);
    }
    if (boundary_ != nullptr) {
        DeleteBoundaryDescriptor(boundary_);
    }
}

AdministratorsNamespace::Result AdministratorsNamespace::Open(const std::wstring& alias,
                                                              std::string& error) {
    boundary_ = CreateBoundaryDescriptorW(alias.c_str(), 0);
    if (boundary_ == nullptr) {
        // Windows fails it only when out of memory; wine has it as a stub returning nothing,
        // and must then not be asked for the namespace, which it has not implemented at all.
        return Result::Unsupported;
    }
    if (!AddSIDToBoundaryDescriptor(&boundary_, AdministratorsSid())) {
        error = Failure("AddSIDToBoundaryDescriptor", GetLastError());
        return Result::Failed;
    }
    for (int tried = 0; tried < kAttempts; ++tried) {
        // The namespace's own security is the creator's default: administrators and the
        // system only.
        namespace_ = CreatePrivateNamespaceW(nullptr, boundary_, alias.c_str());
        if (namespace_ == nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
            namespace_ = OpenPrivateNamespaceW(boundary_, alias.c_str());
        }
        if (namespace_ != nullptr) {
            prefix_ = alias + L"\\";
            return Result::Open;
        }
        if (GetLastError() != ERROR_PATH_NOT_FOUND) {
            break;
        }
    }
    error = Failure("Creating or opening the private namespace", GetLastError());
    return Result::Failed;
}
