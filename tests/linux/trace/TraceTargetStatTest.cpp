// What fstat says of a descriptor, told as a trace target: only the null device is a
// character device a trace takes; every other device node, a directory, a link (opened without
// following it) and a socket are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "linux/trace/TraceTargetStat.h"
#include "support/CaseName.h"

namespace {

struct StatCase {
    const char* name;
    mode_t type;
    dev_t device = 0;
    TraceTargetKind kind;
};

class TraceTargetFromStat : public ::testing::TestWithParam<StatCase> {};

TEST_P(TraceTargetFromStat, IsToldByTypeAndDeviceNumber) {
    struct stat status {};
    status.st_mode = GetParam().type | 0644;
    status.st_rdev = GetParam().device;
    EXPECT_EQ(TraceTargetKindOf(status), GetParam().kind);
}

using Kind = TraceTargetKind;
INSTANTIATE_TEST_SUITE_P(
    Modes, TraceTargetFromStat,
    ::testing::Values(StatCase{"File", S_IFREG, 0, Kind::File},
                      StatCase{"Fifo", S_IFIFO, 0, Kind::Pipe},
                      StatCase{"NullDevice", S_IFCHR, makedev(1, 3), Kind::NullDevice},
                      StatCase{"Zero", S_IFCHR, makedev(1, 5), Kind::CharacterDevice},
                      StatCase{"Full", S_IFCHR, makedev(1, 7), Kind::CharacterDevice},
                      StatCase{"ScsiGeneric", S_IFCHR, makedev(21, 0), Kind::CharacterDevice},
                      StatCase{"Terminal", S_IFCHR, makedev(136, 0), Kind::CharacterDevice},
                      StatCase{"Disk", S_IFBLK, makedev(8, 0), Kind::BlockDevice},
                      StatCase{"BlockWithNullNumber", S_IFBLK, makedev(1, 3), Kind::BlockDevice},
                      StatCase{"Directory", S_IFDIR, 0, Kind::Directory},
                      StatCase{"Link", S_IFLNK, 0, Kind::SymbolicLink},
                      StatCase{"Socket", S_IFSOCK, 0, Kind::Other}),
    CaseName());

}  // namespace
