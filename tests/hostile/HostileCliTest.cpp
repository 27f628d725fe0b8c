// The program run headless on hostile trees and under faults: its output
// keeps every name exact and parseable, format directives in paths stay
// text, a scan that runs out of memory fails cleanly, and a scan changes
// nothing on disk.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostileTree.h"
#include "Json.h"
#include "Process.h"
#include "TreeCheck.h"

#ifndef KELVAST_BINARY
#error "KELVAST_BINARY must name the program under test"
#endif

namespace kelvast::hostile {
namespace {

using test::FromHex;
using test::IsValidUtf8Text;
using test::TJson;
using test::TJsonReader;

const std::string Program = KELVAST_BINARY;

TRunResult Kelvast(const std::vector<std::string>& args, TRunOptions options = {})
{
    std::vector<std::string> full{Program};
    full.insert(full.end(), args.begin(), args.end());
    options.env.push_back("QT_QPA_PLATFORM=offscreen");
    return RunProcess(full, options);
}

std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

std::string Describe(const TRunResult& r)
{
    std::ostringstream out;
    out << "exited " << r.exited << ", status " << r.status << ", signal " << r.signal << ", timed out "
        << r.timedOut << "\nstderr: " << r.err.substr(0, 2000) << "\nstdout (" << r.out.size()
        << " bytes): " << Printable(r.out.substr(0, 300));
    return out.str();
}

// A user id of this program's own, for runs that must not be root, which
// passes every permission check and is held to no limit on processes: no
// other process runs as it. 0 when the tests do not run as root, and so are
// an ordinary user already.
uid_t OwnUser()
{
    return ::geteuid() == 0 ? 2000000000u + static_cast<uid_t>(::getpid() % 1000000) : 0;
}

// The entries below the JSON tree's root, their names decoded from
// "name_bytes" where present, in the walk's form.
std::string JsonEntries(const TJson& root, std::vector<TEntry>& entries)
{
    struct Item {
        const TJson* node;
        std::string relative;
    };
    std::vector<Item> pending{{&root, ""}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        const TJson* children = item.node->Member("children");
        if (!children)
            continue;
        for (const TJson& child : children->items) {
            const TJson* name = child.Member("name");
            const TJson* bytes = child.Member("name_bytes");
            const TJson* folder = child.Member("folder");
            const TJson* size = child.Member("bytes");
            if (!name || !folder || !size)
                return "a node without name, folder or bytes";
            std::string exact = name->text;
            if (bytes) {
                const auto decoded = FromHex(bytes->text);
                if (!decoded)
                    return "name_bytes is not lowercase hexadecimal: " + bytes->text;
                exact = *decoded;
            } else if (!IsValidUtf8Text(exact)) {
                return "a name that is not UTF-8 without name_bytes";
            }
            const std::string relative = item.relative.empty() ? exact : item.relative + "/" + exact;
            entries.push_back({relative, folder->boolean, folder->boolean ? 0 : size->whole.value_or(SaturatedBytes)});
            if (folder->boolean)
                pending.push_back({&child, relative});
        }
    }
    std::sort(entries.begin(), entries.end());
    return "";
}

struct THostileCliFixture {
    THostileTree tree;
    THostileCliFixture()
    {
        tree.AwkwardEntries("cli/names");
        tree.HostileLinks("cli/links");
        tree.SpecialEntries("cli/special");
        tree.File("cli/plain/a", 100).Folder("cli/plain/void");
    }
    std::string Root() const { return tree.Path("cli"); }
};

TEST(HostileCli, JsonKeepsEveryNameExactAndStaysValidUtf8)
{
    THostileCliFixture fixture;
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(std::string("workers ") + workers);
        const TRunResult run = Kelvast({"--json", fixture.Root()}, {{std::string("KELVAST_WORKERS=") + workers}});
        ASSERT_TRUE(run.exited && run.status == 0) << Describe(run);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(IsValidUtf8Text(run.out));
        const auto json = TJsonReader::Parse(run.out);
        ASSERT_TRUE(json) << "not one JSON document";
        ASSERT_NE(json->Member("name"), nullptr);
        EXPECT_EQ(json->Member("name")->text, fixture.Root());
        std::vector<TEntry> entries;
        ASSERT_EQ(JsonEntries(*json, entries), "");
        EXPECT_EQ(CompareEntries(entries, WalkTree(fixture.Root())), "");
    }
}

TEST(HostileCli, ReportShowsOneLinePerRowWhateverTheNames)
{
    THostileCliFixture fixture;
    const TRunResult run = Kelvast({"--report", fixture.tree.Path("cli/names"), "--sort", "Name"});
    ASSERT_TRUE(run.exited && run.status == 0) << Describe(run);
    EXPECT_TRUE(IsValidUtf8Text(run.out));
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The path, the captions, ".", then one row per file and folder.
    ASSERT_EQ(lines.size(), 3 + 2 * AwkwardNames().size()) << run.out;
    EXPECT_EQ(lines[0], fixture.tree.Path("cli/names"));
    for (const std::string& line : lines)
        for (const unsigned char c : line)
            EXPECT_FALSE(c < 0x20 || c == 0x7f) << "a control character in the line '" << Printable(line) << "'";
    for (const char* name : {"%s%s%s%s ", "%n%n%n ", "a%s%n%d ", "-rf ", "*.* ", "back\\slash "}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; }),
                  1)
            << "no single row for '" << name << "'";
    }
}

TEST(HostileCli, FormatDirectivesInPathsStayText)
{
    THostileTree tree;
    const std::string root = tree.Path("a%s%n%d%x");
    tree.File("a%s%n%d%x/%s%n", 4).File("a%s%n%d%x/file%n%s", 2);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stdoutStarts;  // "" for no output at all
        std::string stderrHolds;   // "" for no message
    };
    const Case cases[] = {
        {{"--report", root}, 0, root + "\n", ""},
        {{"--json", root}, 0, "{\"name\":\"" + root + "\"", ""},
        {{"--report", root + "/missing%n%s%p"}, 2, "", root + "/missing%n%s%p"},
        {{"--json", root + "/file%n%s"}, 2, "", root + "/file%n%s"},
        {{"--report", root, "--sort", "%n%s"}, 2, "", "%n%s"},
        {{"--%n%s%d"}, 2, "", "--%n%s%d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const TRunResult run = Kelvast(c.args);
        ASSERT_TRUE(run.exited) << Describe(run);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        if (c.stdoutStarts.empty())
            EXPECT_EQ(run.out, "");
        else
            EXPECT_EQ(run.out.rfind(c.stdoutStarts, 0), 0u) << run.out;
        if (c.stderrHolds.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.stderrHolds), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
}

TEST(HostileCli, DeepChainAsJson)
{
    THostileTree tree;
    const std::string deepest = tree.DeepChain("deep", 3000, "dd", "f", 1);
    const TRunResult run = Kelvast({"--json", tree.Path("deep")});
    ASSERT_TRUE(run.exited && run.status == 0) << Describe(run);
    const auto json = TJsonReader::Parse(run.out);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->Member("nodes")->number, 6000);
    EXPECT_EQ(json->Member("bytes")->number, 3000);
    std::vector<TEntry> entries;
    ASSERT_EQ(JsonEntries(*json, entries), "");
    ASSERT_EQ(entries.size(), 6000u);
    EXPECT_EQ(tree.Path("deep") + "/" + std::max_element(entries.begin(), entries.end(), [](auto& a, auto& b) {
                                             return a.relative.size() < b.relative.size();
                                         })->relative,
              deepest);
}

// Out of memory in the middle of a headless scan: the limit is found as the
// least address space in which a tiny tree is analysed, plus a little; the
// big tree's records need far more than that little. Its folders are big
// enough to have their sizes read on several threads.
TEST(HostileCli, OutOfMemoryMidScanFailsCleanly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs terabytes of address space; "
                    "an address-space limit cannot be tested in this build";
#else
    THostileTree tree;
    tree.File("small/a", 1).File("small/b", 2);
    // 100,000 entries with 250-byte names: about 27 MB of records and names.
    constexpr int Folders = 20, FilesEach = 5000;
    for (int d = 0; d < Folders; ++d)
        tree.ManyFiles("big/d" + std::to_string(d), FilesEach, [](std::size_t i) {
            std::string name = std::to_string(100000 + i);
            name.resize(250, 'x');
            return name;
        });
    const std::string big = tree.Path("big");
    const TRunResult unlimited = Kelvast({"--json", big});
    ASSERT_TRUE(unlimited.exited && unlimited.status == 0) << Describe(unlimited);

    constexpr rlim_t MiB = 1 << 20;
    auto leastToStart = [&](const char* mode, const std::vector<std::string>& env) -> rlim_t {
        auto succeeds = [&](rlim_t limit) {
            const TRunResult r = Kelvast({mode, tree.Path("small")}, {env, limit, 60});
            return r.exited && r.status == 0;
        };
        rlim_t fails = 8 * MiB, works = 2048 * MiB;
        if (!succeeds(works) || succeeds(fails))
            return 0;
        while (works - fails > MiB) {
            const rlim_t middle = (works + fails) / 2 / MiB * MiB;
            (succeeds(middle) ? works : fails) = middle;
        }
        return works;
    };
    // A run under a limit: a clean failure, or the whole tree; never a crash.
    auto checkRun = [&](const TRunResult& run, bool mustFail) {
        ASSERT_TRUE(run.exited) << "it must not crash: " << Describe(run);
        if (run.status == 0 && !mustFail) {
            const auto json = TJsonReader::Parse(run.out);
            ASSERT_TRUE(json && json->Member("nodes")) << Describe(run);
            EXPECT_EQ(json->Member("nodes")->number, Folders * (FilesEach + 1));
            return;
        }
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_EQ(run.err.rfind("kelvast: ", 0), 0u) << Describe(run);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << Describe(run);
        EXPECT_TRUE(run.out.empty() || !TJsonReader::Parse(run.out)) << "output that looks complete: " << Describe(run);
    };

    struct Case {
        const char* mode;
        const char* workers;
    };
    for (const Case c : {Case{"--json", "1"}, Case{"--json", "8"}, Case{"--report", "1"}}) {
        SCOPED_TRACE(std::string(c.mode) + ", workers " + c.workers);
        const std::vector<std::string> env{std::string("KELVAST_WORKERS=") + c.workers};
        const rlim_t least = leastToStart(c.mode, env);
        ASSERT_NE(least, 0u) << "no limit found in which the tiny tree is analysed";
        const TRunResult run = Kelvast({c.mode, big}, {env, least + 2 * MiB, 120});
        checkRun(run, true);
        if (std::string(c.workers) == "1") {
            EXPECT_NE(run.err.find("out of memory"), std::string::npos) << Describe(run);
        }
    }

    // Wherever the memory ends, with listing threads and threads reading
    // sizes at work.
    const std::vector<std::string> env{"KELVAST_WORKERS=8"};
    const rlim_t least = leastToStart("--json", env);
    ASSERT_NE(least, 0u);
    for (rlim_t limit = least; limit <= least + 60 * MiB; limit += 4 * MiB) {
        SCOPED_TRACE("address space " + std::to_string(limit / MiB) + " MiB");
        checkRun(Kelvast({"--json", big}, {env, limit, 120}), false);
    }
#endif
}

// An exclusion file larger than the memory there is: a usage error of one
// line, not an abort. The file is sparse, so it costs no disk.
TEST(HostileCli, ExclusionFileTooLargeToHoldIsRefused)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs terabytes of address space; "
                    "an address-space limit cannot be tested in this build";
#else
    THostileTree tree;
    tree.File("scan/a", 1).File("patterns", 0);
    const std::string patterns = tree.Path("patterns");
    ASSERT_EQ(::truncate(patterns.c_str(), off_t{64} << 30), 0) << std::strerror(errno);
    constexpr rlim_t MiB = 1 << 20;
    const TRunResult run = Kelvast({"--report", tree.Path("scan"), "--exclude-from", patterns}, {{}, 1024 * MiB, 120});
    ASSERT_TRUE(run.exited) << Describe(run);
    EXPECT_EQ(run.status, 2) << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kelvast: --exclude-from: cannot read '" + patterns + "': too large to hold", 0), 0u)
        << Describe(run);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << Describe(run);
#endif
}

// Descriptors run short: a folder must never be shown empty just because
// no descriptor was left to open it. Each run either gives the whole tree
// or fails with a message; one listing thread needs so few that it must
// always get through, and more threads give way to it.
TEST(HostileCli, DescriptorShortageNeverGivesAWrongTree)
{
    THostileTree tree;
    for (int i = 0; i < 300; ++i)
        tree.File("fds/d" + std::to_string(i) + "/s/f", 2);
    const std::vector<TEntry> expected = WalkTree(tree.Path("fds"));
    // With 5 the program may fail for want of descriptors. The
    // sanitizers' type checks probe memory through pipes of their own and
    // misreport while no descriptor is left, so that build runs only where
    // the program must get through.
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<rlim_t> limits{8, 12, 16, 24, 32, 64, 256};
    const std::vector<const char*> workerCounts{"1"};
#else
    const std::vector<rlim_t> limits{5, 8, 12, 16, 24, 32, 64, 256};
    const std::vector<const char*> workerCounts{"1", "8"};
#endif
    for (const char* workers : workerCounts) {
        for (const rlim_t limit : limits) {
            SCOPED_TRACE(std::string("workers ") + workers + ", descriptor limit " + std::to_string(limit));
            std::vector<std::string> args{"prlimit", "--nofile=" + std::to_string(limit), Program, "--json",
                                          tree.Path("fds")};
            args[0] = FindInPath("prlimit");
            if (args[0].empty())
                GTEST_SKIP() << "prlimit (util-linux) is not installed";
            const TRunResult run = RunProcess(args, {{std::string("KELVAST_WORKERS=") + workers,
                                                      "ASAN_OPTIONS=detect_leaks=0"}});
            ASSERT_TRUE(run.exited) << Describe(run);
            if (run.status == 0) {
                const auto json = TJsonReader::Parse(run.out);
                ASSERT_TRUE(json) << Describe(run);
                std::vector<TEntry> entries;
                ASSERT_EQ(JsonEntries(*json, entries), "");
                EXPECT_EQ(CompareEntries(entries, expected), "");
            } else {
                EXPECT_EQ(run.status, 1) << Describe(run);
                EXPECT_EQ(run.err.rfind("kelvast: ", 0), 0u) << Describe(run);
                EXPECT_TRUE(run.out.empty()) << Describe(run);
                EXPECT_LT(limit, 8u) << "one thread must get by: " << Describe(run);
            }
        }
    }
}

// Threads and descriptors that the system will not give: the scan goes on
// with the threads it got, down to none, and gives exactly what one thread
// gives. Limits on processes hold only for an ordinary user, so those runs
// take a user id of their own: no other process counts against its limit.
TEST(HostileCli, ThreadsOrDescriptorsRunningShortGiveWhatOneThreadGives)
{
    THostileTree tree;
    for (int i = 0; i < 300; ++i)
        tree.File("short/d" + std::to_string(i) + "/s/f", static_cast<std::size_t>(i % 5));
    // Big enough to have their sizes read on several threads.
    for (int d = 0; d < 2; ++d)
        tree.ManyFiles("short/big" + std::to_string(d), 5000, [](std::size_t i) { return std::to_string(i); });
    const std::string root = tree.Path("short");
    // The sanitizers' runtime starts threads and opens pipes of its own at
    // exit; without leak checks it starts none.
    const std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0";
    const TRunResult single = Kelvast({"--json", root}, {{"KELVAST_WORKERS=1", noLeakCheck}});
    ASSERT_TRUE(single.exited && single.status == 0) << Describe(single);

    // Thread stacks take the size RLIMIT_STACK gives them.
    constexpr rlim_t MiB = 1 << 20;
    const std::pair<int, rlim_t> stack{RLIMIT_STACK, 8 * MiB};
    auto run = [&](const char* workers, std::vector<std::pair<int, rlim_t>> limits, rlim_t addressSpace, uid_t user) {
        TRunOptions options{{std::string("KELVAST_WORKERS=") + workers, noLeakCheck}, addressSpace, 120};
        limits.push_back(stack);
        options.limits = limits;
        options.user = user;
        return Kelvast({"--json", root}, options);
    };
    const uid_t ownUser = OwnUser();

    struct Case {
        std::string what;
        std::vector<std::pair<int, rlim_t>> limits;
        bool asOwnUser;
        int runs;  // a shortage of descriptors hits whichever threads are at work then
    };
    std::vector<Case> cases{
        {"no thread but the first (nproc 1)", {{RLIMIT_NPROC, 1}}, true, 1},
        {"three threads (nproc 3)", {{RLIMIT_NPROC, 3}}, true, 1},
        {"eight threads (nproc 8)", {{RLIMIT_NPROC, 8}}, true, 1},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's runtime misreports while no descriptor is left (see
    // above).
    cases.push_back({"eight descriptors", {{RLIMIT_NOFILE, 8}}, false, 3});
    cases.push_back({"twelve descriptors", {{RLIMIT_NOFILE, 12}}, false, 3});
    cases.push_back({"eight threads and twelve descriptors", {{RLIMIT_NPROC, 8}, {RLIMIT_NOFILE, 12}}, true, 3});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asOwnUser && ownUser == 0) {
            std::printf("note: %s not tried: run as root, to run the program as a user of its own\n", c.what.c_str());
            continue;
        }
        for (int i = 0; i < c.runs; ++i) {
            const TRunResult r = run("16", c.limits, 0, c.asOwnUser ? ownUser : 0);
            ASSERT_NE(r.status, CouldNotChangeUser) << Describe(r);
            EXPECT_TRUE(r.exited && r.status == 0) << Describe(r);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == single.out) << "not what one thread gives";
        }
    }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Address space for one thread's work and a little more, far less than
    // another thread's stack: none can be started, and the scan still ends.
    // (The sanitizers' shadow memory needs more than any limit gives.)
    auto succeeds = [&](const char* workers, rlim_t limit) {
        const TRunResult r = run(workers, {}, limit, 0);
        return r.exited && r.status == 0;
    };
    rlim_t fails = 8 * MiB, works = 2048 * MiB;
    ASSERT_TRUE(succeeds("1", works));
    ASSERT_FALSE(succeeds("1", fails));
    while (works - fails > MiB) {
        const rlim_t middle = (works + fails) / 2 / MiB * MiB;
        (succeeds("1", middle) ? works : fails) = middle;
    }
    SCOPED_TRACE("address space " + std::to_string(works / MiB + 2) + " MiB");
    const TRunResult r = run("16", {}, works + 2 * MiB, 0);
    EXPECT_TRUE(r.exited && r.status == 0) << Describe(r);
    EXPECT_TRUE(r.out == single.out) << "not what one thread gives";
#endif
}

// The lines of `text`.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What the program says it could not read, "kelvast: cannot read PATH:
// REASON", as PATH and REASON; a line of another form as itself, with no
// reason.
std::map<std::string, std::string> UnreadLines(const std::string& err, std::vector<std::string>& others)
{
    std::map<std::string, std::string> unread;
    const std::string prefix = "kelvast: cannot read ";
    for (const std::string& line : LinesOf(err)) {
        const std::size_t colon = line.rfind(": ");
        if (line.rfind(prefix, 0) == 0 && colon > prefix.size())
            unread[line.substr(prefix.size(), colon - prefix.size())] = line.substr(colon + 2);
        else
            others.push_back(line);
    }
    return unread;
}

// Each JSON node with an "error" member, by path, with that member.
std::map<std::string, std::string> JsonErrors(const TJson& root)
{
    std::map<std::string, std::string> errors;
    std::vector<std::pair<const TJson*, std::string>> pending{{&root, root.Member("name")->text}};
    while (!pending.empty()) {
        const auto [node, path] = pending.back();
        pending.pop_back();
        if (const TJson* error = node->Member("error"))
            errors[path] = error->text;
        if (const TJson* children = node->Member("children"))
            for (const TJson& child : children->items)
                pending.push_back({&child, path + "/" + child.Member("name")->text});
    }
    return errors;
}

// Folders an ordinary user may not read or search, run as such a user: the
// program names what it could not read where du does, marks those nodes in
// its JSON, writes its whole output, and ends with status 3.
TEST(HostileCli, UnreadableEntriesAreNamedAsDuNamesThemAndEndWithStatusThree)
{
    THostileTree tree;
    tree.File("perm/open/a", 10).File("perm/open/sub/b", 5);
    tree.File("perm/noaccess/x", 7).File("perm/noaccess/inner/y", 1);
    tree.File("perm/searchonly/x", 7).File("perm/searchonly/inner/y", 1);
    tree.File("perm/nosearch/x", 7).File("perm/nosearch/z", 2).File("perm/nosearch/inner/y", 1);
    tree.File("perm/secret", 100).File("perm/zafter/z", 3);
    tree.Mode("perm/noaccess", 0).Mode("perm/searchonly", 0111).Mode("perm/nosearch", 0644).Mode("perm/secret", 0);
    const std::string root = tree.Path("perm");
    TRunOptions asUser;
    asUser.user = OwnUser();

    // du, run as the same user, says what that user cannot read.
    const std::string du = FindInPath("du");
    ASSERT_FALSE(du.empty()) << "du (coreutils) is not installed";
    const TRunResult duRun = RunProcess({du, "-ab", root}, asUser);
    ASSERT_TRUE(duRun.exited) << Describe(duRun);
    if (duRun.status == 0)
        GTEST_SKIP() << "this user may read a folder of mode 0000";
    std::set<std::string> duNames;
    for (const std::string& line : LinesOf(duRun.err))
        if (line.find('\'') != std::string::npos && line.rfind("': ") != std::string::npos)
            duNames.insert(line.substr(line.find('\'') + 1, line.rfind("': ") - line.find('\'') - 1));
    const std::set<std::string> unreadable{root + "/noaccess", root + "/searchonly", root + "/nosearch/inner",
                                           root + "/nosearch/x", root + "/nosearch/z"};
    ASSERT_EQ(duNames, unreadable) << duRun.err;

    for (const char* mode : {"--json", "--report"}) {
        SCOPED_TRACE(mode);
        const TRunResult run = Kelvast({mode, root}, asUser);
        ASSERT_TRUE(run.exited) << Describe(run);
        EXPECT_EQ(run.status, 3) << Describe(run);
        std::vector<std::string> others;
        const std::map<std::string, std::string> unread = UnreadLines(run.err, others);
        EXPECT_EQ(others, std::vector<std::string>{}) << run.err;
        std::set<std::string> named;
        for (const auto& [path, reason] : unread) {
            named.insert(path);
            EXPECT_EQ(reason, "Permission denied") << path;
        }
        EXPECT_EQ(named, unreadable);
        EXPECT_EQ(LinesOf(run.err).size(), unreadable.size()) << "each named once: " << run.err;
        if (std::string(mode) == "--json") {
            const auto json = TJsonReader::Parse(run.out);
            ASSERT_TRUE(json) << Describe(run);
            // Everything this user can see: open/ with its 3, the two
            // closed folders, nosearch/ with its three names, secret,
            // zafter/ with its 1.
            EXPECT_EQ(json->Member("nodes")->whole, 13u);
            EXPECT_EQ(json->Member("bytes")->whole, 118u);
            std::map<std::string, std::string> marked = JsonErrors(*json);
            std::set<std::string> markedPaths;
            for (const auto& [path, error] : marked) {
                markedPaths.insert(path);
                EXPECT_EQ(error, "Permission denied") << path;
            }
            EXPECT_EQ(markedPaths, unreadable);
        } else {
            const std::vector<std::string> lines = LinesOf(run.out);
            ASSERT_FALSE(lines.empty()) << Describe(run);
            EXPECT_EQ(lines[0], root);
            EXPECT_EQ(lines.size(), 3u + 6u) << "the path, the captions, '.' and a row for each entry:\n" << run.out;
        }
    }

    // The root itself cannot be read: the root alone, marked.
    const TRunResult closed = Kelvast({"--json", root + "/noaccess"}, asUser);
    ASSERT_TRUE(closed.exited) << Describe(closed);
    EXPECT_EQ(closed.status, 3);
    EXPECT_EQ(closed.err, "kelvast: cannot read " + root + "/noaccess: Permission denied\n");
    const auto json = TJsonReader::Parse(closed.out);
    ASSERT_TRUE(json) << Describe(closed);
    ASSERT_NE(json->Member("error"), nullptr) << closed.out;
    EXPECT_EQ(json->Member("error")->text, "Permission denied");
    EXPECT_EQ(json->Member("children")->items.size(), 0u);
}

// Past twenty, the entries that could not be read are counted, not named.
TEST(HostileCli, AtMostTwentyUnreadableEntriesAreNamedAndTheRestCounted)
{
    struct Case {
        int files;
        std::string last;  // the line after the names, if any
    };
    const Case cases[] = {
        {20, ""},
        {21, "kelvast: ... and 1 more entry could not be read"},
        {45, "kelvast: ... and 25 more entries could not be read"},
    };
    TRunOptions asUser;
    asUser.user = OwnUser();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " unreadable files");
        THostileTree tree;
        tree.ManyFiles("cap/shut", static_cast<std::size_t>(c.files), [](std::size_t i) { return "f" + std::to_string(i); });
        tree.File("cap/seen", 4).Mode("cap/shut", 0644);
        const TRunResult run = Kelvast({"--report", tree.Path("cap")}, asUser);
        ASSERT_TRUE(run.exited) << Describe(run);
        if (run.status == 0)
            GTEST_SKIP() << "this user may search a folder of mode 0644";
        EXPECT_EQ(run.status, 3) << Describe(run);
        std::vector<std::string> lines = LinesOf(run.err);
        ASSERT_EQ(lines.size(), c.last.empty() ? 20u : 21u) << run.err;
        for (std::size_t i = 0; i < 20; ++i) {
            const std::string& line = lines[i];
            EXPECT_EQ(line.rfind("kelvast: cannot read " + tree.Path("cap/shut/f"), 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - 19), ": Permission denied") << line;
        }
        if (!c.last.empty()) {
            EXPECT_EQ(lines.back(), c.last);
        }
        EXPECT_EQ(LinesOf(run.out).size(), 5u) << "the path, the captions, '.', shut and seen:\n" << run.out;
    }
}

// Everything about each entry that a write of any kind would change, by
// relative path.
std::map<std::string, std::string> Fingerprint(const std::string& root)
{
    std::map<std::string, std::string> result;
    std::vector<std::pair<TFd, std::string>> pending;
    pending.emplace_back(TFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "");
    while (!pending.empty()) {
        auto [fd, relative] = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::fdopendir(::dup(fd.Get()));
        if (!dir)
            continue;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            if (::fstatat(fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const std::string path = relative + "/" + name;
            std::ostringstream f;
            f << st.st_ino << ' ' << st.st_mode << ' ' << st.st_nlink << ' ' << st.st_uid << ' ' << st.st_gid << ' '
              << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.'
              << st.st_ctim.tv_nsec;
            result[path] = f.str();
            if (S_ISDIR(st.st_mode))
                pending.emplace_back(TFd(::openat(fd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                                     path);
        }
        ::closedir(dir);
    }
    return result;
}


TEST(HostileCli, ScanOpensNothingForWritingAndChangesNothing)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime makes and removes files of its own";
#endif
    const std::string strace = FindInPath("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
    const TRunResult probe = RunProcess({strace, "-qq", "-o", "/dev/null", "/bin/true"});
    if (!probe.exited || probe.status != 0)
        GTEST_SKIP() << "strace cannot trace processes here: " << probe.err;
    THostileCliFixture fixture;
    fixture.tree.DeepChain("cli/deep", 40, "level", "leaf", 2);
    const auto before = Fingerprint(fixture.Root());
    const std::string prefix = fixture.tree.Path("trace");
    const TRunResult run = RunProcess(
        {strace, "-ff", "-qq", "-y", "-s", "4096", "-o", prefix, "-e", "trace=%file,%desc,write", "-e", "signal=none",
         Program, "--report", fixture.Root()},
        {{"KELVAST_WORKERS=4", "QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"}});
    ASSERT_TRUE(run.exited && run.status == 0) << Describe(run);
    EXPECT_EQ(run.out.rfind(fixture.Root() + "\n", 0), 0u);
    EXPECT_EQ(Fingerprint(fixture.Root()), before) << "the scan changed the tree";

    static const std::set<std::string> changing{
        "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "chmod", "fchmod",
        "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "utimensat",
        "futimesat", "truncate", "ftruncate", "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat", "creat",
        "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr", "fallocate"};
    static const std::set<std::string> writing{"write", "writev", "pwrite64", "pwritev", "pwritev2"};
    static const std::set<std::string> opening{"open", "openat", "openat2"};
    std::size_t fixtureCalls = 0, traceFiles = 0;
    std::vector<std::string> problems, otherWriteOpens;
    DIR* dir = ::opendir(fixture.tree.Root().c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> logs;
    while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name).rfind("trace.", 0) == 0)
            logs.push_back(fixture.tree.Path(e->d_name));
    ::closedir(dir);
    // AddressSanitizer's runtime probes memory by writing it to pipes it
    // makes for that; in that build only, writes to the process's own pipes
    // are its runtime's and not the program's.
    std::set<std::string> ownPipes;
    for (const std::string& log : logs) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("pipe", 0) != 0)
                continue;
            for (std::size_t at = line.find("<pipe:["); at != std::string::npos; at = line.find("<pipe:[", at + 1))
                ownPipes.insert(line.substr(at, line.find(']', at) - at + 2));
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitizerPipes = true;
#else
    const bool sanitizerPipes = false;
#endif
    for (const std::string& log : logs) {
        ++traceFiles;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const std::size_t paren = line.find('(');
            if (paren == std::string::npos || paren == 0 ||
                !std::all_of(line.begin(), line.begin() + static_cast<long>(paren),
                             [](char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; }))
                continue;
            const std::string call = line.substr(0, paren);
            const bool inFixture = line.find(fixture.Root()) != std::string::npos;
            fixtureCalls += inFixture;
            if (changing.count(call))
                problems.push_back(line);
            if (writing.count(call)) {
                const std::size_t decoration = line.find_first_of("<,", paren);
                const std::string fd = line.substr(paren + 1, decoration - paren - 1);
                const std::string target = line.substr(decoration, line.find('>', decoration) - decoration + 1);
                if (fd != "1" && fd != "2" && !(sanitizerPipes && ownPipes.count(target)))
                    problems.push_back(line);
            }
            if (opening.count(call) || call == "creat") {
                const bool forWriting = line.find("O_WRONLY") != std::string::npos ||
                                        line.find("O_RDWR") != std::string::npos ||
                                        line.find("O_CREAT") != std::string::npos ||
                                        line.find("O_TRUNC") != std::string::npos;
                if (forWriting)
                    (inFixture ? problems : otherWriteOpens).push_back(line);
            }
        }
    }
    EXPECT_GE(traceFiles, 2u) << "the listing threads were not traced";
    EXPECT_GT(fixtureCalls, 100u) << "the trace does not show the scan";
    for (const std::string& p : problems)
        ADD_FAILURE() << "a call that writes or changes: " << p;
    for (const std::string& o : otherWriteOpens)
        std::printf("note: opened for writing outside the tree: %s\n", o.c_str());
}

}  // namespace
}  // namespace kelvast::hostile
