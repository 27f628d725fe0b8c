#pragma once

// Windows only: names as the system gives them (UTF-16) and as the program
// keeps them (UTF-8), and the system's error codes as error numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvast {

// UTF-16 to UTF-8. A lone surrogate, which NTFS allows in a name, is kept as
// its own three bytes (WTF-8), so that WideFromUtf8 gives the name back.
std::string Utf8FromWide(std::wstring_view wide);
// UTF-8 (and WTF-8) to UTF-16; a byte that starts no sequence becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// The error number (errno) that means what the Win32 error `code` means,
// for the messages and checks the program shares with POSIX.
int ErrnoFromWin32(std::uint32_t code);

// `path` as an absolute path of the `\\?\` form, which the system takes past
// MAX_PATH and without reinterpreting its names; empty when the system
// cannot make it absolute.
std::wstring LongPath(const std::wstring& path);

// The path of the folder open as C runtime `descriptor`, in the `\\?\`
// form; empty if unknown.
std::wstring PathOfDescriptor(int descriptor);

}  // namespace kelvast
