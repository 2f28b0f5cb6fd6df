// The user a program run as root acts for: the one who started it through sudo (SUDO_UID,
// SUDO_GID) or pkexec (PKEXEC_UID). A file the program opens or creates on that user's behalf,
// such as a file named on its command line or a trace, is opened with that user's rights, not
// root's (AsUser.h).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct InvokingUser {
    uid_t uid = 0;
    std::optional<gid_t> gid;  // SUDO_GID; otherwise the user database's entry gives it
};

struct InvokingUserLookup {
    std::optional<InvokingUser> user;  // none: the program acts for itself
    std::string error;                 // a variable that is set but names no user id
};

// The environment variable `name`, null when unset: getenv in the program, a table in tests.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Only a program whose real and effective user ids are both root acts for another user, and
// only when SUDO_UID (else PKEXEC_UID) names one other than root.
InvokingUserLookup FindInvokingUser(const EnvironmentLookup& environment, uid_t realUid,
                                    uid_t effectiveUid);

// A user or group id as the variables carry it: decimal digits only, not empty, within the
// 32 bits of an id, and not 4294967295 (which the set*id calls take for "no change").
std::optional<std::uint32_t> ParseUserId(std::string_view text);

// The rights a file is created with: a user, its group and its supplementary groups.
struct UserRights {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// `user`'s rights from the user database: the group of its entry where SUDO_GID gave none, and
// the groups it is a member of. Empty, with the reason, when the database has no entry and no
// group was given.
std::optional<UserRights> RightsOf(const InvokingUser& user, std::string& error);
