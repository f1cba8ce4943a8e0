// What the benchmarks that show windows share: a private X server to paint
// on, and the process's peak memory.
#pragma once

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
