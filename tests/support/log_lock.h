// The lock that whole-filter runs of every build folder on this machine
// share: the filter's log file is one for the whole machine, and CTest's own
// lock does not reach test runs of other build folders.
#ifndef KV_TESTS_SUPPORT_LOG_LOCK_H
#define KV_TESTS_SUPPORT_LOG_LOCK_H

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace kvtest {

class LogLock {
public:
    static constexpr const char* kPath = "/tmp/kvcd_log.test-lock";
    // Forever waits as long as it takes.
    static constexpr std::chrono::seconds Forever = std::chrono::seconds::max();
    // Long enough for another build folder's whole-filter test to end, short
    // enough that a test fails with its own message before CTest's time-out.
    static constexpr std::chrono::seconds kWait = std::chrono::seconds(240);

    // Waits for the lock at most that long. A test must not go on without
    // it: it fails with Why() unless Held().
    explicit LogLock(std::chrono::seconds most = kWait, const std::string& path = kPath)
        : path_(path), fd_(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)), error_(fd_ < 0 ? errno : 0),
          most_(most)
    {
        if (fd_ < 0) return;
        auto end = std::chrono::steady_clock::now() + (most == Forever ? std::chrono::hours(24 * 365) : most);
        for (;;) {
            if (flock(fd_, most == Forever ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= end) break;
            if (most != Forever) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = errno;
        Release();
    }
    ~LogLock() { Release(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    bool Held() const { return held_; }
    std::string Why() const
    {
        if (held_) return "";
        if (error_ == EWOULDBLOCK)
            return "the log lock " + path_ + " was not free within " + std::to_string(most_.count()) +
                   " s: another run of the whole-filter tests holds it, so this test does not run";
        return "the log lock " + path_ + " could not be taken: " + strerror(error_);
    }

private:
    void Release()
    {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        held_ = false;
    }

    std::string path_;
    int fd_;
    int error_;
    std::chrono::seconds most_;
    bool held_ = false;
};

}  // namespace kvtest

#endif
