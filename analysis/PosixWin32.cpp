/*
 * Provides pread, memfd_create and poll for Windows over C runtime descriptors. Failures set errno
 * through kelvast::ErrnoFromWin32 and return -1.
 */
#include "analysis/PosixWin32.h"

#include "analysis/WideText.h"

#include <windows.h>

#include <cerrno>
#include <string>

std::ptrdiff_t pread(int fd, void* buffer, std::size_t length, std::int64_t offset)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    // The 64-bit offset is split into two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD read = 0;
    // One call reads at most 0x40000000 bytes, so a longer request returns a short count.
    const DWORD want = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    if (!::ReadFile(handle, buffer, want, &read, &at)) {
        const DWORD error = ::GetLastError();
        // Reading at or past the end returns 0, as POSIX does.
        if (error == ERROR_HANDLE_EOF)
            return 0;
        errno = kelvast::ErrnoFromWin32(error);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(read);
}

int memfd_create(const char*, unsigned)
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    // GetTempFileNameW with 0 creates the named empty file.
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"kel", 0, path) == 0) {
        errno = kelvast::ErrnoFromWin32(::GetLastError());
        return -1;
    }
    // CREATE_ALWAYS reopens that file with delete-on-close.
    const HANDLE file = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = kelvast::ErrnoFromWin32(::GetLastError());
        ::DeleteFileW(path);
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    // Closing the handle also deletes the file, because of the delete-on-close flag.
    if (fd < 0) {
        ::CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

int poll(pollfd* fds, unsigned count, int timeoutMs)
{
    if (count != 1) {
        errno = EINVAL;
        return -1;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fds->fd));
    if (::GetFileType(handle) != FILE_TYPE_PIPE) {
        fds->revents = POLLIN;
        return 1;
    }
    // A pipe tells what it holds but cannot be waited on: looked at every
    // few milliseconds.
    constexpr int step = 10;
    for (int waited = 0;; waited += step) {
        DWORD available = 0;
        // A failed peek, such as when the writer is gone, counts as readable, so the following
        // read reports it.
        if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
            fds->revents = POLLIN;
            return 1;
        }
        // A 25 ms timeout peeks at 0, 10, 20 and 30 ms, then returns 0.
        if (waited >= timeoutMs)
            return 0;
        ::Sleep(step);
    }
}
