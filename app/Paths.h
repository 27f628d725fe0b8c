#pragma once

#include <string>
#include <vector>

namespace kelvast {

// Where the window program lies once installed: relative to the folder that
// holds kelvast, and the absolute place this build installs it to.
extern const char* const WindowProgramFromProgramFolder;
extern const char* const InstalledWindowProgram;

// The running program's absolute path with its links resolved: from
// /proc/self/exe, else from the path it was started by if that is absolute.
// Empty when neither tells.
std::string RunningProgram();

// The window program for a kelvast at `self` (as RunningProgram gives it,
// possibly empty): beside it, as in the build folder; at `fromProgramFolder`
// from its folder; else at `installed`. Only an absolute path to an
// executable file is taken, so the working folder never decides which
// program runs. Empty when there is none.
std::string FindWindowProgram(const std::string& self, const std::string& fromProgramFolder,
                              const std::string& installed);

// `path` made absolute against the absolute `workingFolder` when relative.
// "." components and repeated or trailing separators go, ".." stays: after
// a link to a folder it means the parent of the link's target, as the
// kernel takes it.
std::string AbsolutePath(const std::string& path, const std::string& workingFolder);

#ifdef _WIN32
// The program's arguments in UTF-8, from the system's UTF-16 command line,
// the program's own name left out.
std::vector<std::string> ProgramArguments();

// Runs the window program `window` (an absolute path) with `arguments` and
// waits for it, as exec would leave its place to it: its exit status, or -1
// with the reason in `error` when it could not start.
int RunWindowProgram(const std::string& window, const std::vector<std::string>& arguments, std::string& error);
#endif

}  // namespace kelvast
