// The lock that whole-filter runs of every build folder on this machine
// share: the filter's log file is one for the whole machine, and CTest's own
// lock does not reach test runs of other build folders.
#ifndef KV_TESTS_SUPPORT_LOG_LOCK_H
#define KV_TESTS_SUPPORT_LOG_LOCK_H

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kvtest {

class LogLock {
public:
    // Waits for the lock at most that long, then goes on without it rather
    // than hang; Forever waits as long as it takes.
    static constexpr std::chrono::seconds Forever = std::chrono::seconds::max();

    explicit LogLock(std::chrono::seconds most = std::chrono::seconds(120))
        : fd_(open("/tmp/kvcd_log.test-lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ < 0) return;
        if (most == Forever) {
            if (flock(fd_, LOCK_EX) != 0) Release();
            return;
        }
        auto end = std::chrono::steady_clock::now() + most;
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LogLock() { Release(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    void Release()
    {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    int fd_;
};

}  // namespace kvtest

#endif
