/*
 * Makes a uniquely named scratch folder under the system temporary path when constructed, lets
 * tests add folders and files by UTF-8 relative paths, and deletes everything recursively in the
 * destructor. Folder and File both resolve names through Path and throw std::runtime_error when a
 * system call fails. Parents must be made before children, because CreateDirectoryW creates only
 * one level.
 */
#pragma once

// A temporary folder tree made with the system's own calls.

#include <windows.h>

#include <stdexcept>
#include <string>

#include "analysis/WideText.h"

namespace kelvast {

// A folder tree under the temporary folder, removed whole (links removed,
// never followed) when the test ends. Paths are `\\?\` ones, names UTF-8.
class TWindowsTree {
public:
    TWindowsTree()
    {
        wchar_t temp[MAX_PATH + 1];
        // On success GetTempPathW returns the length without the terminator, and the path ends in
        // a backslash, so the name is appended directly.
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0)
            throw std::runtime_error("no temporary folder");
        // Process id plus a per-process counter keeps names apart: process 1234 makes
        // kelvast-test-1234-0, then kelvast-test-1234-1.
        root_ = LongPath(std::wstring(temp, length) + L"kelvast-test-" + std::to_wstring(::GetCurrentProcessId()) +
                         L"-" + std::to_wstring(counter_++));
        if (!::CreateDirectoryW(root_.c_str(), nullptr))
            throw std::runtime_error("cannot make the test folder");
    }
    ~TWindowsTree() { removeAll(root_); }
    TWindowsTree(const TWindowsTree&) = delete;
    TWindowsTree& operator=(const TWindowsTree&) = delete;

    std::wstring Path(const std::string& relative = {}) const
    {
        std::wstring path = root_;
        if (!relative.empty())
            path += L"\\" + WideFromUtf8(relative);
        // Forward slashes are turned into backslashes here because `\\?\` paths skip the system's
        // usual separator conversion.
        for (wchar_t& c : path)
            if (c == L'/')
                c = L'\\';
        return path;
    }
    // The root as a user names it: without the `\\?\` prefix.
    std::string ShownRoot() const { return Utf8FromWide(root_.substr(4)); }

    void Folder(const std::string& relative) const
    {
        if (!::CreateDirectoryW(Path(relative).c_str(), nullptr))
            throw std::runtime_error("cannot make folder " + relative);
    }
    void File(const std::string& relative, std::size_t bytes, DWORD attributes = 0) const
    {
        const HANDLE file = ::CreateFileW(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot make file " + relative);
        const std::string content(bytes, 'x');
        DWORD written = 0;
        // A zero-byte file skips WriteFile, and written stays 0, which still matches bytes.
        const bool ok = bytes == 0 || ::WriteFile(file, content.data(), static_cast<DWORD>(bytes), &written, nullptr);
        ::CloseHandle(file);
        if (!ok || written != bytes)
            throw std::runtime_error("cannot write file " + relative);
        // Attributes are applied after the file is written and closed, so a read-only attribute
        // cannot block the write; 0 leaves the file normal.
        if (attributes && !::SetFileAttributesW(Path(relative).c_str(), attributes))
            throw std::runtime_error("cannot set the attributes of " + relative);
    }

private:
    static void removeAll(const std::wstring& path)
    {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::DeleteFileW(path.c_str());
            return;
        }
        // A directory that is a reparse point, such as a junction, is not searched, so only the
        // link is removed and never its target's contents.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            WIN32_FIND_DATAW found;
            const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                do {
                    const std::wstring name = found.cFileName;
                    if (name != L"." && name != L"..")
                        removeAll(path + L"\\" + name);
                } while (::FindNextFileW(search, &found));
                ::FindClose(search);
            }
        }
        ::RemoveDirectoryW(path.c_str());
    }

    std::wstring root_;
    static inline int counter_ = 0;
};

}  // namespace kelvast
