/*
 * Names the system and processor the program was built for, chosen by the preprocessor, as in
 * "linux-x86_64".
 */
#include "trace/TraceFormat.h"

std::string TraceHeader::TracePlatformName() {
#if defined(_WIN32)
    std::string system = "windows";
#elif defined(__linux__)
    std::string system = "linux";
#else
    std::string system = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    return system + "-x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    return system + "-i686";
#elif defined(__aarch64__)
    return system + "-aarch64";
#else
    // Other processors are told apart by pointer width: 8-byte pointers give "-64bit".
    return system + "-" + std::to_string(sizeof(void*) * 8) + "bit";
#endif
}
