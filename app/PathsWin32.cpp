// Windows: the programs lie side by side (kelvast.exe, kelvast-window.exe),
// paths are the system's own (drive or UNC, `\`), and arguments and names
// are UTF-16 there and UTF-8 here.

#include "app/Paths.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/WideText.h"

namespace kelvast {

const char* const WindowProgramFromProgramFolder = KELVAST_WINDOW_FROM_BINDIR;
const char* const InstalledWindowProgram = KELVAST_WINDOW_INSTALLED;

namespace {

bool isAbsolute(const std::string& path)
{
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    const bool unc = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || unc;
}

bool isExecutableFile(const std::string& path)
{
    if (!isAbsolute(path))
        return false;
    const DWORD attributes = ::GetFileAttributesW(LongPath(WideFromUtf8(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string folderOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// One argument as the C runtime's parser reads it back: quoted when it holds
// a space, a tab or a quote, with backslashes doubled before a quote.
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

}  // namespace

std::string RunningProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string FindWindowProgram(const std::string& self, const std::string& fromProgramFolder,
                              const std::string& installed)
{
    if (isAbsolute(self)) {
        const std::string folder = folderOf(self);
        for (const std::string& candidate : {folder + "\\kelvast-window.exe", folder + '\\' + fromProgramFolder})
            if (isExecutableFile(candidate))
                return candidate;
    }
    return isExecutableFile(installed) ? installed : std::string();
}

std::string AbsolutePath(const std::string& path, const std::string& workingFolder)
{
    std::string whole = isAbsolute(path) || workingFolder.empty() ? path : workingFolder + '\\' + path;
    for (char& c : whole)
        if (c == '/')
            c = '\\';
    // The system's own reading: "." and ".." go by name, as Windows resolves
    // them; a drive root keeps its backslash.
    const std::wstring wide = WideFromUtf8(whole);
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return whole;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return whole;
    full.resize(length);
    if (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    return Utf8FromWide(full);
}

std::vector<std::string> ProgramArguments()
{
    int count = 0;
    wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

int RunWindowProgram(const std::string& window, const std::vector<std::string>& arguments, std::string& error)
{
    const std::wstring program = WideFromUtf8(window);
    std::wstring line;
    appendQuoted(line, program);
    for (const std::string& argument : arguments) {
        line.push_back(L' ');
        appendQuoted(line, WideFromUtf8(argument));
    }
    // The window program has no console of its own: its messages go where
    // kelvast's go.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // By its full path only: CreateProcessW would search the working
    // folder for a bare name.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        error = std::strerror(ErrnoFromWin32(::GetLastError()));
        return -1;
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace kelvast
