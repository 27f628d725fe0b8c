#pragma once

// The command line the engine's benchmarks share: `--runs N`, options of
// each benchmark's own, and the path of the tree to analyse.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvast {

struct TBenchArguments {
    int runs = 5;
    std::string tree;
};

// Reads `argv` into `arguments`: `--runs N`, then each argument `own(argument,
// i)` takes (it may step `i` past a value of its own), the last other one as
// the tree. Without a tree prints `usage` and returns false.
template <typename Own>
bool ReadBenchArguments(int argc, char** argv, const char* usage, TBenchArguments& arguments, Own&& own)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            arguments.runs = std::max(1, std::atoi(argv[++i]));
        else if (!own(a, i))
            arguments.tree = a;
    }
    if (arguments.tree.empty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return false;
    }
    return true;
}

}  // namespace kelvast
