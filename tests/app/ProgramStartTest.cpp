// How the program starts, run as a process: the window program it runs, the
// folder the window analyses, Qt's options, no display, and help or version
// that cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Paths.h"
#include "TempTree.h"

#ifndef KELVAST_BINARY
#error "KELVAST_BINARY must name the program under test"
#endif

extern char** environ;

namespace kelvast {
namespace {

using test::TTempTree;

enum class TOutput { Captured, Full, Closed };

struct TStart {
    std::vector<std::string> args;     // args[0] is a path
    std::string workingFolder;         // empty: this process's
    std::vector<std::string> env;      // NAME=value is set, a NAME alone taken out
    TOutput output = TOutput::Captured;
    std::vector<std::string> watched;  // folders; the run is ended once it opens one
};

struct TRun {
    bool exited = false;  // by exit, not by a signal or being ended
    int status = -1;
    int opened = -1;      // the index of the watched folder it opened first
    std::string out, err;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment with the window offscreen, the C locale and
// the default listing threads, then `start`'s changes.
std::vector<std::string> Environment(const TStart& start)
{
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::map<std::string, std::string> entries;
    for (char** e = environ; *e; ++e)
        entries[name(*e)] = *e;
    std::vector<std::string> changes{"QT_QPA_PLATFORM=offscreen", "LC_ALL=C", "KELVAST_WORKERS"};
    changes.insert(changes.end(), start.env.begin(), start.env.end());
    for (const std::string& change : changes) {
        if (change.find('=') == std::string::npos)
            entries.erase(change);
        else
            entries[name(change)] = change;
    }
    std::vector<std::string> env;
    for (const auto& entry : entries)
        env.push_back(entry.second);
    return env;
}

// Runs the program until it exits or opens a watched folder; a run that
// does neither is ended after a generous while, lest a fault hang the suite.
TRun Start(const TStart& start)
{
    TTempTree capture;
    const std::string outPath = capture.Path("out"), errPath = capture.Path("err");
    const test::TFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    std::vector<int> watches;
    for (const std::string& folder : start.watched)
        watches.push_back(::inotify_add_watch(watch.Get(), folder.c_str(), IN_OPEN));
    std::vector<char*> argv, envp;
    const std::vector<std::string> env = Environment(start);
    for (const std::string& a : start.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    TRun run;
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        auto redirect = [](int fd, const char* path, int flags) {
            const int opened = ::open(path, flags, 0644);
            ::dup2(opened, fd);
            ::close(opened);
        };
        redirect(0, "/dev/null", O_RDONLY);
        redirect(1, start.output == TOutput::Full ? "/dev/full" : outPath.c_str(), O_WRONLY | O_CREAT);
        redirect(2, errPath.c_str(), O_WRONLY | O_CREAT);
        if (start.output == TOutput::Closed)
            ::close(1);
        if (!start.workingFolder.empty() && ::chdir(start.workingFolder.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    bool ended = false;
    while (!ended && run.opened < 0 && std::chrono::steady_clock::now() < giveUp) {
        pollfd ready{watch.Get(), POLLIN, 0};
        ::poll(&ready, 1, 20);
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch.Get(), buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n && run.opened < 0;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const auto found = std::find(watches.begin(), watches.end(), event->wd);
                if ((event->mask & IN_OPEN) && found != watches.end())
                    run.opened = static_cast<int>(found - watches.begin());
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else {
        run.exited = WIFEXITED(status);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

std::string Describe(const TRun& run)
{
    return "exited " + std::to_string(run.exited) + ", status " + std::to_string(run.status) + ", opened " +
           std::to_string(run.opened) + ", stderr: " + run.err;
}

void ExpectOneLine(const TRun& run, const std::string& start)
{
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(ProgramStart, HelpAndVersionThatCannotBeWrittenFail)
{
    struct stat full;
    const bool haveFull = ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode);
    struct TCase {
        const char* option;
        TOutput output;
        int error;
    };
    for (const TCase& c : std::vector<TCase>{{"--help", TOutput::Full, ENOSPC},
                                             {"-h", TOutput::Full, ENOSPC},
                                             {"--version", TOutput::Full, ENOSPC},
                                             {"--help", TOutput::Closed, EBADF},
                                             {"--version", TOutput::Closed, EBADF}}) {
        SCOPED_TRACE(std::string(c.option) + (c.output == TOutput::Full ? " >/dev/full" : " >&-"));
        if (c.output == TOutput::Full && !haveFull)
            continue;
        const TRun run = Start({{KELVAST_BINARY, c.option}, "", {}, c.output, {}});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("kelvast: could not write the output: ") + std::strerror(c.error) + "\n");
    }
}

TEST(ProgramStart, NoDisplayIsOneLine)
{
    TTempTree t;
    t.Folder("sub");
    for (const char* display : {"", "DISPLAY=:65433", "QT_QPA_PLATFORM=xcb"}) {
        SCOPED_TRACE(display);
        std::vector<std::string> env{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
        if (*display)
            env.push_back(display);
        const TRun run = Start({{KELVAST_BINARY, t.Root()}, "", env, TOutput::Captured, {t.Path("sub")}});
        EXPECT_TRUE(run.exited) << Describe(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        ExpectOneLine(run, "kelvast: no display could be opened");
        EXPECT_NE(run.err.find("--report"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--json"), std::string::npos) << run.err;
    }
}

// Qt's options before or after the folder: the window still analyses it.
TEST(ProgramStart, QtOptionsLeaveTheFolder)
{
    TTempTree t;
    t.File("folder/sub/file", 5);
    const std::string folder = t.Path("folder");
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"-style", "Fusion", folder},
             {"--style", "Fusion", folder},
             {"-style=Fusion", folder},
             {"-reverse", folder, "-style", "Fusion"}}) {
        std::vector<std::string> args{KELVAST_BINARY};
        args.insert(args.end(), options.begin(), options.end());
        SCOPED_TRACE(args[1]);
        const TRun run = Start({args, "", {}, TOutput::Captured, {t.Path("folder/sub")}});
        EXPECT_EQ(run.opened, 0) << Describe(run);
    }
}

// `link/..`, `link` leading to a folder elsewhere: the window analyses that
// folder's parent, as the kernel and --report take it, not the link's folder.
TEST(ProgramStart, WindowAnalysesTheFolderTheKernelFinds)
{
    TTempTree t;
    t.Folder("elsewhere/target").Folder("elsewhere/probe").Folder("here/probe");
    t.Link("here/link", "../elsewhere/target");
    const TRun run = Start({{KELVAST_BINARY, "link/.."}, t.Path("here"), {}, TOutput::Captured,
                            {t.Path("elsewhere/probe"), t.Path("here/probe")}});
    EXPECT_EQ(run.opened, 0) << Describe(run);
}

// Window programs that write their names are planted in the working folder
// and at ../libexec/kelvast from it; kelvast, copied where a window program
// lies beside it, at ../libexec/kelvast from it, or nowhere, must run only
// its own, with /proc and without.
TEST(ProgramStart, WindowProgramNeverComesFromTheWorkingFolder)
{
    TTempTree t;
    const std::string ran = t.Path("ran");
    auto windowProgram = [&](const std::string& relative, const std::string& name) {
        t.File(relative);
        std::ofstream(t.Path(relative)) << "#!/bin/sh\necho " << name << " >>'" << ran << "'\n";
        t.Mode(relative, 0755);
    };
    for (const char* copy : {"beside/kelvast", "prefix/bin/kelvast", "alone/kelvast"}) {
        t.Folder(std::string(copy).substr(0, std::string(copy).rfind('/')));
        ASSERT_EQ(test::RunProgram({"cp", KELVAST_BINARY, t.Path(copy)}), 0);
    }
    windowProgram("beside/kelvast-window", "beside");
    windowProgram("prefix/libexec/kelvast/kelvast-window", "libexec");
    windowProgram("work/here/kelvast-window", "planted");
    windowProgram("work/libexec/kelvast/kelvast-window", "planted-above");
    const std::string working = t.Path("work/here");

    // Without /proc: in a mount namespace of its own with an empty /proc.
    const std::string unshare = "/usr/bin/unshare";
    auto withoutProc = [&](const std::vector<std::string>& command) {
        std::vector<std::string> args{unshare, "-r", "-m", "/bin/sh", "-c",
                                      "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    };
    bool canHideProc =
        ::access(unshare.c_str(), X_OK) == 0 &&
        Start({withoutProc({"/bin/sh", "-c", "! test -e /proc/self/exe"}), "", {}, TOutput::Captured, {}}).status == 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    canHideProc = false;  // the sanitizer's runtime reads /proc/self/maps as the program starts
#endif
    struct stat installed;
    const bool installedExists = ::stat(InstalledWindowProgram, &installed) == 0;

    struct TCase {
        const char* program;
        const char* expected;  // the window program that ran; empty: none, and kelvast fails
    };
    for (const TCase& c : std::vector<TCase>{{"beside/kelvast", "beside"},
                                             {"prefix/bin/kelvast", "libexec"},
                                             {"alone/kelvast", ""}}) {
        for (const bool hideProc : {false, true}) {
            SCOPED_TRACE(std::string(c.program) + (hideProc ? " without /proc" : ""));
            if ((hideProc && !canHideProc) || (!*c.expected && installedExists))
                continue;
            const std::vector<std::string> command{t.Path(c.program), t.Root()};
            ::unlink(ran.c_str());
            const TRun run = Start({hideProc ? withoutProc(command) : command, working, {}, TOutput::Captured, {}});
            EXPECT_TRUE(run.exited) << Describe(run);
            EXPECT_EQ(ReadFile(ran), *c.expected ? c.expected + std::string("\n") : "");
            if (*c.expected) {
                EXPECT_EQ(run.status, 0) << Describe(run);
            } else {
                EXPECT_EQ(run.status, 1);
                ExpectOneLine(run, "kelvast: cannot find the window program");
            }
        }
    }
    if (!canHideProc)
        GTEST_SKIP() << "ran with /proc only: no mount namespace with an empty /proc can be made here";
}

}  // namespace
}  // namespace kelvast
