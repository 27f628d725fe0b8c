// Times a refresh of one folder inside a big analysed tree against an
// analysis of that folder alone, alternating, on the engine as the window
// drives it: the folder's scan into a store of its own, then its tree put in
// place of the old subtree; and, for comparison, the refresh that builds the
// whole tree anew around the scan and swaps it in (which the window does
// when records left behind grow many, dropping them).
//
//   kelvast_refresh_bench [--runs N] [--entries N] TREE
//
// The folder is the one whose subtree comes nearest to --entries records
// (100,000 by default). Prints one line per run and the medians, in
// seconds. Measures only; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/Refresh.h"
#include "analysis/Scan.h"
#include "BenchArguments.h"
#include "QuietObserver.h"

namespace {

using namespace kelvast;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t entries = 100000;
    TBenchArguments arguments;
    if (!ReadBenchArguments(argc, argv, "kelvast_refresh_bench [--runs N] [--entries N] TREE", arguments,
                            [&](const std::string& a, int& i) {
                                if (a != "--entries" || i + 1 >= argc)
                                    return false;
                                entries = std::strtoull(argv[++i], nullptr, 10);
                                return true;
                            }))
        return 2;
    const int runs = arguments.runs;
    test::TQuietObserver quiet;
    TNodeStore tree;
    const double whole = seconds([&] { RunAnalysis(tree, arguments.tree, quiet); });
    NodeId folder = tree.FirstTopLevel();
    auto distance = [&](NodeId n) {
        const std::uint64_t size = tree.Nodes(n) + 1;
        return size > entries ? size - entries : entries - size;
    };
    for (std::size_t f = 0; f < tree.FolderCount(); ++f)
        if (distance(tree.FolderAt(f)) < distance(folder))
            folder = tree.FolderAt(f);
    const std::string path = tree.Path(folder);
    std::printf("tree: %zu entries, analysed in %.3f s\nfolder: %s, %llu entries\n", tree.Count(), whole,
                path.c_str(), static_cast<unsigned long long>(tree.Nodes(folder) + 1));

    std::vector<double> alone, inPlace, refresh, rebuild, release;
    std::size_t peak = 0;
    for (int r = 0; r <= runs; ++r) {
        // Run 0 warms the cache for both.
        const double a = seconds([&] {
            TNodeStore store;
            RunAnalysis(store, path, quiet);
        });
        const double p = seconds([&] {
            TNodeStore fresh;
            RunAnalysis(fresh, path, quiet);
            tree.ReplaceSubtree(folder, fresh);
        });
        double built = 0, freed = 0;
        const double b = seconds([&] {
            TNodeStore fresh;
            RunAnalysis(fresh, path, quiet);
            TNodeStore rebuilt;
            built = seconds([&] {
                const TRefreshedTree refreshed(tree, folder, &fresh, rebuilt);
                peak = std::max(peak, tree.MemoryUsage() + fresh.MemoryUsage() + rebuilt.MemoryUsage());
                tree.Swap(rebuilt);
                folder = refreshed.Find(folder);
            });
            // The old tree and the folder's scan go, as the window lets them go.
            freed = seconds([&] {
                rebuilt.Clear();
                fresh.Clear();
            });
        });
        if (r == 0)
            continue;
        alone.push_back(a);
        inPlace.push_back(p);
        refresh.push_back(b);
        rebuild.push_back(built);
        release.push_back(freed);
        std::printf("run %d: folder alone %.3f s, refresh in place %.3f s; built anew %.3f s (rebuilding the tree "
                    "%.3f s, freeing the old one %.3f s)\n",
                    r, a, p, b, built, freed);
    }
    const double ma = median(alone), mp = median(inPlace), mb = median(refresh);
    std::printf("median: folder alone %.3f s, refresh in place %.3f s (in place / alone %.2f); built anew %.3f s "
                "(rebuilding %.3f s, freeing %.3f s; built anew / alone %.2f)\n",
                ma, mp, mp / ma, mb, median(rebuild), median(release), mb / ma);
    std::printf("store memory at the peak of a refresh: %.1f MiB (the tree alone %.1f MiB)\n",
                static_cast<double>(peak) / (1 << 20), static_cast<double>(tree.MemoryUsage()) / (1 << 20));
    return 0;
}
