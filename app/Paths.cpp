#include "Paths.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace kelvast {

const char* const WindowProgramFromProgramFolder = KELVAST_WINDOW_FROM_BINDIR;
const char* const InstalledWindowProgram = KELVAST_WINDOW_INSTALLED;

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string RunningProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self.is_absolute())
        return self;
    // Without /proc: the path given to execve. A relative one would be taken
    // against the working folder, which is what must never decide.
    const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (started == nullptr || started[0] != '/')
        return {};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(started, nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string FindWindowProgram(const std::string& self, const std::string& fromProgramFolder,
                              const std::string& installed)
{
    if (!self.empty() && self[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(self).parent_path();
        for (const std::filesystem::path& candidate :
             {folder / "kelvast-window", folder / fromProgramFolder})
            if (isExecutableFile(candidate))
                return candidate;
    }
    return isExecutableFile(installed) ? installed : std::string();
}

}  // namespace kelvast
