// Times searches and the largest files over an analysed tree, on the
// engine as the window runs them: each search to its end in steps of
// 20,000 entries, the largest, newest and oldest 1,000 files of the whole
// tree, and of a made tree of a million files each newer than the last.
//
//   kelvast_find_bench [--runs N] [--system-locale] TREE
//
// --system-locale sets the C library's locale from the environment, as the
// window's toolkit does, which is what a regular expression's matching and
// ignoring of case follow; without it the C locale.
// Prints one line per query with the median of N runs (5 by default), in
// milliseconds, and the entries found. Measures only; asserts nothing.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/Find.h"
#include "analysis/Scan.h"
#include "BenchArguments.h"
#include "QuietObserver.h"

namespace {

using namespace kelvast;

template <typename F>
double medianMilliseconds(int runs, F&& f)
{
    std::vector<double> times;
    for (int r = 0; r <= runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (r > 0)  // run 0 warms the caches
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    TBenchArguments arguments;
    if (!ReadBenchArguments(argc, argv, "kelvast_find_bench [--runs N] [--system-locale] TREE", arguments,
                            [](const std::string& a, int&) {
                                if (a != "--system-locale")
                                    return false;
                                std::setlocale(LC_ALL, "");
                                return true;
                            }))
        return 2;
    const int runs = arguments.runs;
    test::TQuietObserver quiet;
    TNodeStore tree;
    RunAnalysis(tree, arguments.tree, quiet);
    std::printf("tree: %zu entries\n", tree.Count());

    struct Query {
        const char* what;
        TFindQuery query;
    };
    using Entries = TFindQuery::Entries;
    const std::vector<Query> queries{
        {"words, one word", {"ab", false, false, Entries::FilesAndFolders, 0}},
        {"words, two words", {"a b", false, false, Entries::FilesAndFolders, 0}},
        {"words, case-sensitive", {"ab", false, true, Entries::FilesAndFolders, 0}},
        {"words, files of at least 1 MB", {"a", false, false, Entries::Files, 1000000}},
        {"shell pattern *a*b*", {"*a*b*", false, false, Entries::FilesAndFolders, 0}},
        {"shell pattern, case-sensitive", {"*a*b*", false, true, Entries::FilesAndFolders, 0}},
        {"regular expression a.*b", {"a.*b", true, true, Entries::FilesAndFolders, 0}},
        {"regular expression ^a[0-9]", {"^a[0-9]", true, true, Entries::FilesAndFolders, 0}},
        {"regular expression, ignoring case", {"a.*b", true, false, Entries::FilesAndFolders, 0}},
    };
    for (const Query& q : queries) {
        std::size_t found = 0;
        const double ms = medianMilliseconds(runs, [&] {
            std::vector<NodeId> matches;
            TFindSearch search(tree, tree.FirstTopLevel(), q.query);
            while (!search.Step(20000, matches)) {
            }
            found = matches.size();
        });
        std::printf("find, %s: %.1f ms, %zu found\n", q.what, ms, found);
    }
    const std::int64_t now = std::time(nullptr);
    {
        TFindQuery lastWeek{"", false, false, Entries::FilesAndFolders, 0};
        lastWeek.modifiedAfter = now - 7 * 86400;
        std::size_t found = 0;
        const double ms = medianMilliseconds(runs, [&] { found = FindEntries(tree, tree.FirstTopLevel(), lastWeek).size(); });
        std::printf("find, modified in the last week: %.1f ms, %zu found\n", ms, found);
    }
    const std::pair<const char*, TFileRanking> rankings[] = {
        {"largest", TFileRanking::Largest}, {"newest", TFileRanking::Newest}, {"oldest", TFileRanking::Oldest}};
    for (const auto& [what, ranking] : rankings) {
        std::size_t listed = 0;
        const double ms =
            medianMilliseconds(runs, [&] { listed = TopFiles(tree, tree.FirstTopLevel(), 1000, ranking).size(); });
        std::printf("%s 1,000 files: %.1f ms, %zu listed\n", what, ms, listed);
    }
    // The worst case for the newest: each file newer than all before it, so
    // that every one enters the heap. A million files in a thousand folders.
    TNodeStore rising;
    const NodeId risingTop = rising.AppendUnsummed(NoNode, "/rising", 0, true, true, false, now);
    for (int f = 0; f < 1000; ++f) {
        const NodeId folder = rising.AppendUnsummed(risingTop, std::to_string(f), 0, true, true, false, now);
        for (int i = 0; i < 1000; ++i)
            rising.AppendUnsummed(folder, std::to_string(i), 1, false, false, false, now - 2000000 + f * 1000 + i);
    }
    rising.RollUpAll();
    for (const auto& [what, ranking] : rankings) {
        std::size_t listed = 0;
        const double ms = medianMilliseconds(runs, [&] { listed = TopFiles(rising, risingTop, 1000, ranking).size(); });
        std::printf("%s 1,000 of %zu files of rising times: %.1f ms, %zu listed\n", what, rising.Count() - 1001, ms,
                    listed);
    }
    return 0;
}
