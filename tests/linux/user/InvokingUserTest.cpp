// Whom a root program acts for: the user sudo or pkexec names, read strictly; a variable that
// is set but is no id stops the trace rather than leaving it to root's rights.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "linux/user/InvokingUser.h"
#include "support/CaseName.h"

namespace {

struct IdCase {
    const char* name;
    const char* text;
    // Empty means the text must be refused, which is distinct from 0, the valid id of root.
    std::optional<std::uint32_t> id;
};

class UserIdText : public ::testing::TestWithParam<IdCase> {};

// The upper limit is 4294967294. The next value, 4294967295, is (uid_t)-1, which calls such as
// setreuid take as "leave unchanged", and 4294967296 would become 0, root's id, if it were cut to
// 32 bits.
TEST_P(UserIdText, IsDecimalAndFitsAnId) {
    EXPECT_EQ(ParseUserId(GetParam().text), GetParam().id);
}

// Leading zeros do not switch to octal: 0001000 must read as 1000, not 512. Signs, blanks and
// trailing text are refused, although strtoul would accept many of them.
INSTANTIATE_TEST_SUITE_P(
    Texts, UserIdText,
    ::testing::Values(IdCase{"Plain", "1000", 1000u}, IdCase{"Root", "0", 0u},
                      IdCase{"LeadingZeros", "0001000", 1000u},
                      IdCase{"Largest", "4294967294", 4294967294u},
                      IdCase{"NoChangeValue", "4294967295", std::nullopt},
                      IdCase{"TooLarge", "4294967296", std::nullopt},
                      IdCase{"Empty", "", std::nullopt}, IdCase{"Negative", "-1", std::nullopt},
                      IdCase{"Plus", "+1000", std::nullopt}, IdCase{"Space", " 1000", std::nullopt},
                      IdCase{"TrailingSpace", "1000 ", std::nullopt},
                      IdCase{"Hex", "0x3e8", std::nullopt}, IdCase{"Name", "alice", std::nullopt},
                      IdCase{"TrailingText", "1000abc", std::nullopt}),
    CaseName());

// The defaults describe a root process with no variable set, for which neither a user nor an error
// is expected. Each case states just what differs from that.
struct UserCase {
    const char* name;
    std::map<std::string, std::string> environment = {};
    // Both ids must be 0 for the variables to count: with real id 1000 and effective id 0,
    // SUDO_UID is ignored without an error.
    uid_t realUid = 0;
    uid_t effectiveUid = 0;
    std::optional<uid_t> uid = std::nullopt;  // the user acted for
    // Empty with a uid present means that the user is known but no group was given, as with pkexec
    // or with SUDO_UID alone.
    std::optional<gid_t> gid = std::nullopt;
    const char* error = "";
};

class InvokingUserFromEnvironment : public ::testing::TestWithParam<UserCase> {};

TEST_P(InvokingUserFromEnvironment, IsFoundOnlyForRoot) {
    const UserCase& c = GetParam();
    // The lookup takes its environment as a function, so the cases need not change the environment
    // of the test process.
    const InvokingUserLookup lookup = FindInvokingUser(
        [&](const char* name) {
            const auto found = c.environment.find(name);
            // Follows getenv: null for an unset variable, a pointer to "" for one set to nothing.
            // The difference matters, since an unset PKEXEC_UID is passed over while an empty one
            // is an error. The pointer stays valid because the map belongs to the test parameter.
            return found != c.environment.end() ? found->second.c_str() : nullptr;
        },
        c.realUid, c.effectiveUid);
    EXPECT_EQ(lookup.error, c.error);
    // Fatal, because the lines below dereference the user whenever one is expected.
    ASSERT_EQ(lookup.user.has_value(), c.uid.has_value());
    if (c.uid) {
        EXPECT_EQ(lookup.user->uid, *c.uid);
        // Compares the optional as a whole, so a group that turns up where none is expected fails
        // too. PkexecTakesNoSudoGroup relies on this: SUDO_GID is 5 there, yet no group may be
        // reported.
        EXPECT_EQ(lookup.user->gid, c.gid);
    }
}

// SUDO_UID goes before PKEXEC_UID, and a SUDO_UID of 0 yields no user, since root then acts for
// itself. A malformed SUDO_GID is an error even when SUDO_UID is good.
INSTANTIATE_TEST_SUITE_P(
    Environments, InvokingUserFromEnvironment,
    ::testing::Values(
        UserCase{.name = "Sudo",
                 .environment = {{"SUDO_UID", "1000"}, {"SUDO_GID", "1001"}},
                 .uid = 1000,
                 .gid = 1001},
        UserCase{.name = "SudoWithoutGroup", .environment = {{"SUDO_UID", "1000"}}, .uid = 1000},
        UserCase{.name = "Pkexec", .environment = {{"PKEXEC_UID", "1000"}}, .uid = 1000},
        UserCase{.name = "PkexecTakesNoSudoGroup",
                 .environment = {{"PKEXEC_UID", "1000"}, {"SUDO_GID", "5"}},
                 .uid = 1000},
        UserCase{.name = "SudoBeforePkexec",
                 .environment = {{"SUDO_UID", "1000"}, {"PKEXEC_UID", "2000"}},
                 .uid = 1000},
        UserCase{.name = "RootForRoot", .environment = {{"SUDO_UID", "0"}}},
        UserCase{.name = "NoVariable"},
        // A user's own program, or one that is root only in its effective id, acts for itself.
        UserCase{.name = "NotRoot",
                 .environment = {{"SUDO_UID", "1000"}},
                 .realUid = 1000,
                 .effectiveUid = 1000},
        UserCase{
            .name = "EffectiveRootOnly", .environment = {{"SUDO_UID", "1000"}}, .realUid = 1000},
        UserCase{.name = "BadUid",
                 .environment = {{"SUDO_UID", "1000x"}},
                 .error = "SUDO_UID is set but is not a user or group id (\"1000x\")"},
        UserCase{.name = "EmptyUid",
                 .environment = {{"PKEXEC_UID", ""}},
                 .error = "PKEXEC_UID is set but is not a user or group id (\"\")"},
        UserCase{.name = "NoChangeUid",
                 .environment = {{"SUDO_UID", "4294967295"}},
                 .error = "SUDO_UID is set but is not a user or group id (\"4294967295\")"},
        UserCase{.name = "BadGid",
                 .environment = {{"SUDO_UID", "1000"}, {"SUDO_GID", "-1"}},
                 .error = "SUDO_GID is set but is not a user or group id (\"-1\")"}),
    CaseName());

TEST(InvokingUserRights, ComeFromTheUserDatabaseOrTheGroupGiven) {
    std::string error;
    // Root's entry is in every user database.
    const auto root = RightsOf({0, std::nullopt}, error);
    ASSERT_TRUE(root.has_value()) << error;
    EXPECT_EQ(root->gid, 0u);
    // The actual groups differ between systems, so the test asks just that there are some.
    EXPECT_FALSE(root->groups.empty());
    // A user with no entry: only the group SUDO_GID gave, or no rights at all.
    constexpr uid_t kUnknown = 3999999999u;
    // The id 3999999999 still fits an unsigned 32-bit uid. The test needs a machine whose user
    // database has no such user.
    const auto given = RightsOf({kUnknown, 4000u}, error);
    ASSERT_TRUE(given.has_value()) << error;
    EXPECT_EQ(given->gid, 4000u);
    // The list must hold the given group and nothing else, so none of root's own groups may slip
    // in.
    EXPECT_EQ(given->groups, std::vector<gid_t>{4000u});
    // With neither an entry nor a group there is nothing to derive rights from, so the call must
    // fail and say why.
    EXPECT_FALSE(RightsOf({kUnknown, std::nullopt}, error).has_value());
    EXPECT_NE(error.find("no entry in the user database"), std::string::npos) << error;
}

}  // namespace
