#pragma once

// Runs a program as a child process with captured output, optional
// resource limits, optionally as another user, and a generous time limit.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kelvast::hostile {

struct TRunResult {
    bool exited = false;  // ended by exit, not by a signal or the time limit
    int status = -1;      // its exit status when it exited
    int signal = 0;       // the signal that ended it
    bool timedOut = false;
    std::string out, err;
};

struct TRunOptions {
    std::vector<std::string> env;  // NAME=value, added to or replacing the environment
    rlim_t addressSpace = 0;       // RLIMIT_AS in bytes; 0 leaves it
    int seconds = 180;
    // More limits, as prlimit sets them: {RLIMIT_NPROC, 8}.
    std::vector<std::pair<int, rlim_t>> limits = {};
    // Not 0: the program runs as this user and group, without supplementary
    // groups (which needs root). Root passes every permission check and is
    // held to no limit on processes.
    uid_t user = 0;
};

// The exit status of a child that could not become the user asked for.
inline constexpr int CouldNotChangeUser = 125;

inline TRunResult RunProcess(const std::vector<std::string>& args, const TRunOptions& options = {})
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : options.env)
            if (entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0)
                replaced = true;
        if (!replaced)
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    TRunResult result;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (options.user != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 || ::setuid(options.user) != 0))
            ::_exit(CouldNotChangeUser);
        if (options.addressSpace) {
            const rlimit limit{options.addressSpace, options.addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        for (const auto& [resource, value] : options.limits) {
            const rlimit limit{value, value};
            ::setrlimit(resource, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = !result.timedOut && WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace kelvast::hostile
