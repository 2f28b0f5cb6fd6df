// Peak memory of an update: `update_peak_memory idle` sets up the simulated enclosure and the
// update engine and does nothing; `update_peak_memory update` runs one update plus NVRAM flag.
// Compare the two under /usr/bin/time -v, heaptrack or valgrind --tool=massif.
#include <cstdio>
#include <cstring>

#include "BenchEnclosure.h"

int main(int argc, char** argv) {
    const bool update = argc == 2 && std::strcmp(argv[1], "update") == 0;
    if (argc != 2 || (!update && std::strcmp(argv[1], "idle") != 0)) {
        std::fprintf(stderr, "usage: %s idle|update\n", argv[0]);
        return 2;
    }
    BenchEnclosure enclosure;
    if (!update) {
        return 0;
    }
    const bool ok = enclosure.Update();
    std::printf("update %s, %zu exchanges\n", ok ? "succeeded" : "failed",
                enclosure.io.Exchanges().size());
    return ok ? 0 : 1;
}
