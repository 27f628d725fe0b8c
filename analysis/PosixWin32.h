#pragma once

// Windows only: the few POSIX calls and flags the engine reads files with,
// over the C runtime's descriptors, so that one reading code serves both.
// Global, as the system's own are.

#include <fcntl.h>
#include <io.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Descriptors are not inherited by started programs; nothing blocks on open.
#ifndef O_CLOEXEC
#define O_CLOEXEC (O_NOINHERIT | O_BINARY)
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

// pread: `length` bytes at `offset`, the file position left alone.
std::ptrdiff_t pread(int fd, void* buffer, std::size_t length, std::int64_t offset);

// memfd_create: a file of its own, deleted when closed, kept in memory as
// long as the system can (a temporary file).
int memfd_create(const char* name, unsigned flags);
constexpr unsigned MFD_CLOEXEC = 1;

// poll on one descriptor for reading: 1 when a read will not wait (data,
// the writer gone, or not a pipe), 0 when `timeoutMs` passed first.
struct pollfd {
    int fd;
    short events;
    short revents;
};
constexpr short POLLIN = 1;
int poll(pollfd* fds, unsigned count, int timeoutMs);
