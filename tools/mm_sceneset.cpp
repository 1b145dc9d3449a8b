// Writes the scene set (frames of the demo mould with and without defects,
// two templates and truth.csv) into a folder:
//   mm_sceneset [--seed N] DIR
#include "tools/SceneSet.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    std::uint64_t seed = 20261212;
    std::string dir;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--seed" && k + 1 < argc)
            seed = std::strtoull(argv[++k], nullptr, 10);
        else
            dir = a;
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s [--seed N] DIR\n", argv[0]);
        return 2;
    }
    ::mkdir(dir.c_str(), 0755);
    const sceneset::SceneSet set(seed);
    std::string error;
    if (!set.write(dir, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%zu frames and 2 templates written to %s (seed %llu)\n", set.frames().size(), dir.c_str(),
                static_cast<unsigned long long>(seed));
    return 0;
}
