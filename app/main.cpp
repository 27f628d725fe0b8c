#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HeadlessReport.h"

namespace {

bool isHeadless(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--report" || arg == "--json" || arg == "--help" || arg == "-h" || arg == "--version")
            return true;
    }
    return false;
}

// The window is a program of its own, so that the command-line modes start
// without loading the window system's libraries. It lies beside this program
// in the build folder, and in the library folder once installed.
std::string windowProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path(".") : self.parent_path();
    const std::filesystem::path beside = folder / "kelvast-window";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
    return (folder / KELVAST_WINDOW_FROM_BINDIR).lexically_normal();
}

}  // namespace

int main(int argc, char** argv)
{
    using kelvast::TCommandLine;
    kelvast::ShareMallocArenas();
    if (isHeadless({argv + 1, argv + argc})) {
        TCommandLine line;
        try {
            line = kelvast::ParseCommandLine({argv + 1, argv + argc});
        } catch (const kelvast::TUsageError& error) {
            return kelvast::ReportUsageError(error);
        }
        switch (line.mode) {
        case TCommandLine::Mode::Help:
            std::fputs(kelvast::UsageText(), stdout);
            return 0;
        case TCommandLine::Mode::Version:
            std::puts("kelvast " KELVAST_VERSION);
            return 0;
        default:
            return kelvast::RunHeadless(line);
        }
    }

    // Bad arguments are reported before the window system is involved.
    try {
        kelvast::ParseCommandLine(kelvast::WithoutQtOptions({argv + 1, argv + argc}));
    } catch (const kelvast::TUsageError& error) {
        return kelvast::ReportUsageError(error);
    }
    const std::string window = windowProgram();
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "kelvast: cannot start the window program %s: %s\n", window.c_str(), std::strerror(errno));
    return 1;
}
