// A second program holding a device node open: a child process opens the node with O_EXCL
// and keeps it open until the holder is destroyed.
#pragma once

#include <sys/types.h>

#include <string>

class NodeHolder {
public:
    NodeHolder() = default;
    ~NodeHolder();
    NodeHolder(const NodeHolder&) = delete;
    NodeHolder& operator=(const NodeHolder&) = delete;

    // True once the child holds the node.
    bool Hold(const std::string& node);

private:
    pid_t child_ = -1;
    int release_ = -1;  // closing it lets the child go
};
