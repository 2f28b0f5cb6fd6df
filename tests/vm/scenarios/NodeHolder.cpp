/*
 * Forks a child that opens the node exclusively, reports the outcome as one byte over a pipe, then
 * blocks on a second pipe until the destructor closes its write end.
 */
#include "tests/vm/scenarios/NodeHolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool NodeHolder::Hold(const std::string& node) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) {
        return false;
    }
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(node.c_str(), O_RDWR | O_EXCL | O_NONBLOCK);
        const char status = fd >= 0 ? '1' : '0';
        (void)::write(ready[1], &status, 1);
        char byte;
        (void)::read(release[0], &byte, 1);  // returns when the holder closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char status = '0';
    // A child that dies before reporting gives end of file, a count of 0, which means not held.
    if (child_ < 0 || ::read(ready[0], &status, 1) != 1) {
        status = '0';
    }
    ::close(ready[0]);
    return status == '1';
}

NodeHolder::~NodeHolder() {
    // Closing must precede the wait, since the child exits only when its read returns.
    if (release_ >= 0) {
        ::close(release_);
    }
    if (child_ > 0) {
        ::waitpid(child_, nullptr, 0);
    }
}
