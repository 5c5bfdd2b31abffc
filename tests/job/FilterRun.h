// Runs the built filter as a process and reads its log file.
#ifndef KV_TESTS_JOB_FILTERRUN_H
#define KV_TESTS_JOB_FILTERRUN_H

#include "../support/log_lock.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

const char* const kLogPath = "/tmp/kvcd_log/cp.log";

struct LogLine {
    std::string level;
    std::string message;
};

// Lines "date time [tid] LEVEL message file:line" CR LF.
inline std::vector<LogLine> ReadLog()
{
    std::ifstream in(kLogPath, std::ios::binary);
    std::vector<LogLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t tid = line.find("] ");
        if (tid == std::string::npos) continue;
        size_t levelEnd = line.find(' ', tid + 2);
        size_t fileStart = line.rfind(' ');
        if (levelEnd == std::string::npos || fileStart <= levelEnd) continue;
        lines.push_back({line.substr(tid + 2, levelEnd - tid - 2),
                         line.substr(levelEnd + 1, fileStart - levelEnd - 1)});
    }
    return lines;
}

// The filter's own lines (the facility's start lines left out).
inline std::vector<LogLine> FilterLog()
{
    std::vector<LogLine> out;
    for (LogLine& l : ReadLog())
        if (l.level != "LOG_ALARM") out.push_back(l);
    return out;
}

inline int Count(const std::vector<LogLine>& log, const std::string& message, const char* level = nullptr)
{
    int n = 0;
    for (const LogLine& l : log)
        if (l.message == message && (level == nullptr || l.level == level)) ++n;
    return n;
}


// The filter writes no log into a folder of another account: a folder left
// by a print system's filter (run as lp) is removed, under the log lock, so
// that the test's own run makes it anew.
inline void ReclaimLogFolder()
{
    struct stat st;
    if (lstat("/tmp/kvcd_log", &st) != 0) return;
    if (S_ISDIR(st.st_mode) && st.st_uid == geteuid()) return;
    std::error_code ec;
    std::filesystem::remove_all("/tmp/kvcd_log", ec);
}

// Empties the log, so that no line of an earlier run is taken for one of
// the next run before that run has emptied it itself.
inline void ClearLog()
{
    int rc = truncate(kLogPath, 0);  // a missing log holds nothing stale
    (void)rc;
}

// Fixture of the whole-filter tests: a temporary folder of its own, the log
// to itself and emptied. Base is ::testing::Test or a TestWithParam.
template <class Base>
class FilterFixture : public Base {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kvjob-run-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        lock_.reset(new LogLock);
        ASSERT_TRUE(lock_->Held()) << lock_->Why();
        ReclaimLogFolder();
        ClearLog();
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::unique_ptr<LogLock> lock_;
};

inline bool WaitForLogLine(const std::string& prefix, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (const LogLine& l : ReadLog())
            if (l.message.compare(0, prefix.size(), prefix) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

struct Result {
    int status = -1;  // exit status; -1 when killed or not run
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0;
    double lastOutSeconds = 0;  // from the start to the last bytes on standard output
};

// One run of the filter: arguments after the program name, the PPD
// variable (null: unset) and the descriptor to give it as standard input;
// its standard output is collected unless stdoutFd names another one. env
// adds "NAME=value" entries to its environment.
class FilterProcess {
public:
    FilterProcess(const std::vector<std::string>& args, const char* ppd, int stdinFd, int stdoutFd = -1,
                  const std::vector<std::string>& env = {})
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        start_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(stdinFd, 0);
            dup2(stdoutFd >= 0 ? stdoutFd : out[1], 1);
            dup2(err[1], 2);
            if (ppd)
                setenv("PPD", ppd, 1);
            else
                unsetenv("PPD");
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(KV_FILTER));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KV_FILTER, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }
    ~FilterProcess()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0) close(outFd_);
        if (errFd_ >= 0) close(errFd_);
    }

    pid_t pid() const { return pid_; }
    bool Running()
    {
        if (pid_ <= 0 || reaped_) return false;
        if (waitpid(pid_, &rawStatus_, WNOHANG) != pid_) return true;
        reaped_ = true;
        return false;
    }

    // Collects the output until the process ends; kills it after the time-out.
    Result Wait(double timeout)
    {
        Result r;
        auto end = start_ + std::chrono::duration<double>(timeout);
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now()).count());
            if (left <= 0) {
                r.timedOut = true;
                kill(pid_, SIGKILL);
                break;
            }
            if (poll(fds, 2, left) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof(buf));
                if (n > 0) {
                    (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
                    if (i == 0)
                        r.lastOutSeconds = std::chrono::duration<double>(
                                               std::chrono::steady_clock::now() - start_).count();
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (!reaped_) waitpid(pid_, &rawStatus_, 0);
        reaped_ = true;
        int status = rawStatus_;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (!r.timedOut && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        return r;
    }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int rawStatus_ = 0;
    bool reaped_ = false;
    std::chrono::steady_clock::time_point start_;
};

inline Result RunFilter(const std::vector<std::string>& args, const char* ppd,
                        const std::string& stdinPath = "/dev/null", double timeout = 20)
{
    int fd = open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    FilterProcess p(args, ppd, fd);
    if (fd >= 0) close(fd);
    return p.Wait(timeout);
}

// A small 8-bit RGB page header.
inline cups_page_header2_t Header(unsigned width, unsigned height, unsigned res = 300)
{
    cups_page_header2_t h;
    memset(&h, 0, sizeof(h));
    h.HWResolution[0] = h.HWResolution[1] = res;
    h.PageSize[0] = width * 72 / res;
    h.PageSize[1] = height * 72 / res;
    h.NumCopies = 1;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = width * 3;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    return h;
}

// Writes an uncompressed raster stream of the given pages.
inline bool WriteRaster(const std::string& path, const std::vector<cups_page_header2_t>& pages)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    bool ok = r != nullptr;
    for (size_t p = 0; ok && p < pages.size(); ++p) {
        cups_page_header2_t h = pages[p];
        ok = cupsRasterWriteHeader2(r, &h) != 0;
        std::vector<unsigned char> row(h.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
            for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x + y + p);
            ok = cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        }
    }
    if (r) cupsRasterClose(r);
    close(fd);
    return ok;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kvtest

#endif
