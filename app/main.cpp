#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/HeadlessReport.h"
#include "app/Paths.h"
#include "analysis/Scan.h"
#include "report/DisplayText.h"

namespace {

bool isHeadless(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--report" || arg == "--json" || arg == "--types" || arg == "--ages" || arg == "--export" ||
            arg == "--compare" ||
            arg == "--treemap" || arg == "--rings" ||
            arg == "--top" || arg == "--find" ||
            arg == "--help" || arg == "-h" || arg == "--version")
            return true;
    }
    return false;
}

// Help and version are output like any other: a failure to write them fails.
int closeStandardOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        std::fprintf(stderr, "kelvast: could not write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// A setting that is not used is said, once, before anything else.
void warnOfBadWorkerCount()
{
    const char* setting = std::getenv("KELVAST_WORKERS");
    if (setting && !kelvast::WorkerCountSetting(setting))
        std::fprintf(stderr, "kelvast: KELVAST_WORKERS='%s' is not a number of threads from 1 to 64; "
                             "the default is used\n", kelvast::DisplayName(setting).c_str());
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    using kelvast::TCommandLine;
    kelvast::ShareMallocArenas();
#ifdef _WIN32
    // Bytes out as on Linux, UTF-8 to a console, arguments from UTF-16.
    for (FILE* stream : {stdin, stdout, stderr})
        ::_setmode(::_fileno(stream), _O_BINARY);
    // The console is the user's: its code page is given back on exit.
    static const UINT consoleCodePage = ::GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(consoleCodePage); });
    const std::vector<std::string> args = kelvast::ProgramArguments();
#else
    const std::vector<std::string> args(argv + 1, argv + argc);
#endif
    warnOfBadWorkerCount();
    if (isHeadless(args)) {
        TCommandLine line;
        try {
            line = kelvast::ParseCommandLine(args);
        } catch (const kelvast::TUsageError& error) {
            return kelvast::ReportUsageError(error);
        }
        switch (line.mode) {
        case TCommandLine::Mode::Help:
            std::fputs(kelvast::UsageText(), stdout);
            return closeStandardOutput();
        case TCommandLine::Mode::Version:
            std::puts("kelvast " KELVAST_VERSION);
            return closeStandardOutput();
        default:
            return kelvast::RunHeadless(line);
        }
    }

    // Bad arguments are reported before the window system is involved.
    try {
        kelvast::ParseCommandLine(kelvast::WithoutQtOptions(args));
    } catch (const kelvast::TUsageError& error) {
        return kelvast::ReportUsageError(error);
    }
    // The window is a program of its own, so that the command-line modes start
    // without loading the window system's libraries.
    const std::string self = kelvast::RunningProgram();
    const std::string window =
        kelvast::FindWindowProgram(self, kelvast::WindowProgramFromProgramFolder, kelvast::InstalledWindowProgram);
    if (window.empty()) {
#ifdef _WIN32
        // Both programs lie in one folder.
        std::fprintf(stderr, "kelvast: cannot find the window program: kelvast-window.exe is not beside %s\n",
                     self.empty() ? "kelvast.exe" : self.c_str());
#else
        if (self.empty())
            std::fprintf(stderr, "kelvast: cannot find the window program: where kelvast lies is unknown, "
                                 "and it is not at %s\n", kelvast::InstalledWindowProgram);
        else
            std::fprintf(stderr, "kelvast: cannot find the window program: it is neither beside %s, nor at %s "
                                 "from there, nor at %s\n", self.c_str(), kelvast::WindowProgramFromProgramFolder,
                                 kelvast::InstalledWindowProgram);
#endif
        return 1;
    }
#ifdef _WIN32
    std::string error;
    const int status = kelvast::RunWindowProgram(window, args, error);
    if (status >= 0)
        return status;
    std::fprintf(stderr, "kelvast: cannot start the window program %s: %s\n", window.c_str(), error.c_str());
#else
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "kelvast: cannot start the window program %s: %s\n", window.c_str(), std::strerror(errno));
#endif
    return 1;
}
