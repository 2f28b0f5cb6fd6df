/*
 * Turns the process's ids and environment into the user to act for, then into the ids and groups a
 * file is opened with. FindInvokingUser has ParseUserId check what the variables hold, and
 * RightsOf asks the system's user and group databases about the user found. A lookup with neither
 * user nor error means there is no one else to act for, so the error has to be looked at before an
 * absent user is taken that way.
 */
#include "linux/user/InvokingUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {

// Room for a user database entry; getpwuid_r says when it needs more.
constexpr std::size_t kEntryBufferSize = 4096;
constexpr std::size_t kMostEntryBuffer = std::size_t{1} << 20;
constexpr int kFirstGroupGuess = 32;

constexpr std::uint32_t kNoChangeId = std::numeric_limits<std::uint32_t>::max();
static_assert(sizeof(uid_t) == sizeof(std::uint32_t) && sizeof(gid_t) == sizeof(std::uint32_t));

struct IdVariable {
    const char* name;
    const char* value;
};

// The variable's id; an error when it is set but not an id.
std::optional<std::uint32_t> IdFrom(const IdVariable& variable, std::string& error) {
    const std::optional<std::uint32_t> id = ParseUserId(variable.value);
    if (!id) {
        error = std::string(variable.name) + " is set but is not a user or group id (\"" +
                variable.value + "\")";
    }
    return id;
}

}  // namespace

std::optional<std::uint32_t> ParseUserId(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;  // no sign, space or base prefix: from_chars would take some
        }
    }
    std::uint32_t id = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), id);
    // 4294967296 fails as out of range, 4294967295 parses but is turned down as kNoChangeId, and
    // 007 gives 7.
    if (status != std::errc() || end != text.data() + text.size() || id == kNoChangeId) {
        return std::nullopt;
    }
    return id;
}

InvokingUserLookup FindInvokingUser(const EnvironmentLookup& environment, uid_t realUid,
                                    uid_t effectiveUid) {
    InvokingUserLookup lookup;
    if (realUid != 0 || effectiveUid != 0) {
        return lookup;
    }
    IdVariable uidVariable{"SUDO_UID", environment("SUDO_UID")};
    IdVariable gidVariable{"SUDO_GID", environment("SUDO_GID")};
    // PKEXEC_UID counts only when SUDO_UID is unset; a SUDO_UID that is set but malformed ends in
    // an error instead.
    if (uidVariable.value == nullptr) {
        uidVariable = {"PKEXEC_UID", environment("PKEXEC_UID")};
        gidVariable = {"", nullptr};  // pkexec says no group
    }
    if (uidVariable.value == nullptr) {
        return lookup;
    }
    const std::optional<std::uint32_t> uid = IdFrom(uidVariable, lookup.error);
    if (!uid) {
        return lookup;
    }
    std::optional<gid_t> gid;
    if (gidVariable.value != nullptr) {
        gid = IdFrom(gidVariable, lookup.error);
        if (!gid) {
            return lookup;
        }
    }
    // An id of 0 leaves the user empty without an error, as root then acts for itself.
    if (*uid != 0) {
        lookup.user = InvokingUser{*uid, gid};
    }
    return lookup;
}

std::optional<UserRights> RightsOf(const InvokingUser& user, std::string& error) {
    std::vector<char> buffer(kEntryBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    int status = 0;
    while ((status = ::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < kMostEntryBuffer) {
        buffer.resize(2 * buffer.size());
    }
    // The 0 is a placeholder: without user.gid, the code below either puts the entry's group here
    // or returns nothing.
    UserRights rights{user.uid, user.gid.value_or(0), {}};
    if (found == nullptr) {
        if (!user.gid) {
            error = "user " + std::to_string(user.uid) +
                    " has no entry in the user database, and no SUDO_GID names its group";
            return std::nullopt;
        }
        rights.groups = {*user.gid};
        return rights;
    }
    if (!user.gid) {
        rights.gid = entry.pw_gid;
    }
    int count = kFirstGroupGuess;
    rights.groups.resize(static_cast<std::size_t>(count));
    // entry.pw_name points into buffer, which must stay alive and unchanged until this loop ends.
    // The list written includes rights.gid.
    while (::getgrouplist(entry.pw_name, rights.gid, rights.groups.data(), &count) < 0) {
        // `count` is now the number of groups the user has.
        count = std::max(count, 2 * static_cast<int>(rights.groups.size()));
        // If 32 slots are too few for 40 groups, the next try has max(40, 64) = 64.
        rights.groups.resize(static_cast<std::size_t>(count));
    }
    // On success count is the number of groups written. The unused slots must go, since their
    // zeros would name root's group.
    rights.groups.resize(static_cast<std::size_t>(count));
    return rights;
}
