/*
 * Converts names between the UTF-16 of the Windows API and the UTF-8 the program keeps, maps Win32
 * error codes to errno values, and builds `\\?\` paths. The two converters round-trip any UTF-16,
 * unpaired surrogates included. Utf8FromWide writes a lone surrogate as three bytes, and
 * WideFromUtf8 decodes those bytes back without rejecting them. LongPath and PathOfDescriptor
 * return an empty string whenever the system call they rely on fails, so callers test for empty.
 */
#include "analysis/WideText.h"

#include <windows.h>
#include <io.h>

#include <cerrno>

namespace kelvast {

std::string Utf8FromWide(std::wstring_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Read as unsigned 16 bits, so the value is 0 to 0xFFFF whatever the sign of wchar_t.
        std::uint32_t c = static_cast<std::uint16_t>(wide[i]);
        // A high surrogate (D800 to DBFF) joins the next unit only when that unit is a low
        // surrogate; otherwise it stays a lone value and is encoded by itself below. Example: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Shortest UTF-8 form for the value: 0x1F600 becomes F0 9F 98 80, and a lone D800 takes
        // the three-byte branch as ED A0 80.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring WideFromUtf8(std::string_view utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) give length 0,
        // which counts as invalid.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        std::uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence cut short by the end of the input, or a following byte that is not of the
        // form 10xxxxxx, is invalid.
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Only the lead byte is replaced and skipped, so the bytes after it are tried again as
        // leads; each stray continuation byte yields its own U+FFFD.
        if (!valid) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        i += length;
        // Values above the BMP are split into a surrogate pair; a decoded lone surrogate is below
        // 0x10000 and stays one unit.
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

int ErrnoFromWin32(std::uint32_t code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_READY:
        return ENODEV;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    // Any code not listed maps to EIO.
    default:
        return EIO;
    }
}

std::wstring LongPath(const std::wstring& path)
{
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\??\\"))
        return path;
    // With no buffer the call returns the size including the terminating NUL; the second call
    // returns the length without it, so a result at or above the buffer size means the buffer was
    // too small, and the path counts as unresolved.
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return {};
    full.resize(length);
    // `\\server\share` becomes `\\?\UNC\server\share`; a drive path such as `C:\x` becomes
    // `\\?\C:\x`.
    if (full.starts_with(L"\\\\"))  // \\server\share
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring PathOfDescriptor(int descriptor)
{
    // _get_osfhandle gives INVALID_HANDLE_VALUE for a descriptor with no handle behind it.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        // A result below the buffer size is the path's length without its NUL; otherwise it is the
        // size required, and the buffer grows and the call repeats.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

}  // namespace kelvast
