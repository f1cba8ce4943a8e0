// What the benchmarks that show windows share: a child process run in a
// folder of its own, a private X server to paint on, and the process's peak
// memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// Runs `argv` in `dir` with this process's environment, each of
// `overrides` ("KEY=value") set in it, or, given as a bare "KEY", taken out;
// `started` is when it was started. What it prints on standard output, or
// nothing when it could not be started or failed.
inline std::optional<std::string> SpawnChild(const std::string &dir, const std::vector<std::string> &argv,
                                              const std::vector<std::string> &overrides,
                                              std::chrono::steady_clock::time_point &started)
{
    std::vector<std::string> env = overrides;
    for (char **e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string key = var.substr(0, var.find('=') + 1);
        if (std::none_of(overrides.begin(), overrides.end(),
                         [&](const std::string &o) { return o.rfind(key, 0) == 0 || o + "=" == key; }))
            env.push_back(var);
    }
    std::erase_if(env, [](const std::string &e) { return e.find('=') == std::string::npos; });
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Qt's chatter about the session stays out of the tables; a failure is
    // told by the caller, and the child run by hand tells why.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    started = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    ::close(out[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        return std::nullopt;
    return text;
}

// Peak resident memory of this process, in bytes.
inline long PeakBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmHWM:" && status >> kb)
            return kb * 1024;
    return 0;
}

// A private Xvfb, so that painted frames are timed on a display nobody
// else draws on; it ends with the object.
class TXvfb {
public:
    TXvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[16] = {};
        ssize_t got = 0, n;
        while (got < 15 && (n = ::read(fds[0], buf + got, size_t(15 - got))) > 0 && !std::strchr(buf, '\n'))
            got += n;
        ::close(fds[0]);
        if (const char *end = std::strchr(buf, '\n')) {
            display_ = ":";
            display_.append(buf, size_t(end - buf));
        }
    }
    ~TXvfb()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
