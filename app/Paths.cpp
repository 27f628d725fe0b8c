/*
 * Locates the running program and the window program on Linux, and makes paths absolute by text
 * alone. RunningProgram's result is meant to feed FindWindowProgram, and isExecutableFile checks
 * each candidate. No candidate is taken unless it is absolute, a regular file and executable.
 */
#include "app/Paths.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kelvast {

const char* const WindowProgramFromProgramFolder = KELVAST_WINDOW_FROM_BINDIR;
const char* const InstalledWindowProgram = KELVAST_WINDOW_INSTALLED;

namespace {

// Relative paths are refused outright, so a candidate is never looked up against the working
// folder.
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
    // Fails or comes back relative when /proc is not mounted; AT_EXECFN is then asked instead.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self.is_absolute())
        return self;
    // Without /proc: the path given to execve. A relative one would be taken
    // against the working folder, which is what must never decide.
    const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (started == nullptr || started[0] != '/')
        return {};
    // realpath resolves links as /proc/self/exe would; when it fails, the result is empty.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(started, nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string FindWindowProgram(const std::string& self, const std::string& fromProgramFolder,
                              const std::string& installed)
{
    if (!self.empty() && self[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(self).parent_path();
        // Tried in this order: the build folder's neighbour first, then the install place relative
        // to the program's folder.
        for (const std::filesystem::path& candidate :
             {folder / "kelvast-window", folder / fromProgramFolder})
            if (isExecutableFile(candidate))
                return candidate;
    }
    return isExecutableFile(installed) ? installed : std::string();
}

std::string AbsolutePath(const std::string& path, const std::string& workingFolder)
{
    const std::string whole = !path.empty() && path[0] == '/' ? path : workingFolder + '/' + path;
    std::string result;
    // Empty parts (from "//" or a trailing "/") and "." are dropped. For example, "a/./b/" against
    // "/w" gives "/w/a/b".
    for (std::size_t start = 0; start < whole.size();) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string_view part(whole.data() + start, end - start);
        if (!part.empty() && part != ".") {
            result += '/';
            result += part;
        }
        start = end + 1;
    }
    // A path of only separators and dots, such as "/.", gives "/".
    return result.empty() ? "/" : result;
}

}  // namespace kelvast
