// Wiring a printer to a program's descriptors: in this process (a thread
// serves the printer) or in a child process (the harness).
#include "kvemu.h"
#include "kvemu_internal.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The POSIX environment array is read to build the child's environment.
extern char** environ;

namespace kvemu {

namespace {

// Descriptors 0 to 4 are overwritten with dup2, in the child or in this process. Keeping every
// channel end at 20 or above means those dup2 calls never close one of the emulator's own ends.
constexpr int HIGH_FD = 20;  // our own descriptors stay clear of 0..4

// Moves fd to a number of at least HIGH_FD, close-on-exec.
int lift(int fd) {
    if (fd < 0) return fd;
    // The lowest free descriptor of at least 20 is used. If the dup fails, -1 is returned and the
    // original is already closed.
    int h = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);
    close(fd);
    return h;
}

void setNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

struct Channels {
    int data[2] = {-1, -1};  // [0] emulator reads, [1] program writes
    int back[2] = {-1, -1};  // [0] program reads (descriptor 3), [1] emulator writes
    int side[2] = {-1, -1};  // [0] program (descriptor 4), [1] emulator
    // Only the emulator's ends are made non-blocking. On any failure, whatever was already made is
    // closed, so nothing leaks.
    bool open(std::string& err) {
        if (pipe(data) != 0 || pipe(back) != 0 ||
            socketpair(AF_LOCAL, SOCK_STREAM, 0, side) != 0) {
            err = std::string("cannot make channels: ") + strerror(errno);
            closeAll();
            return false;
        }
        for (int* p : {data, back, side}) {
            p[0] = lift(p[0]);
            p[1] = lift(p[1]);
        }
        setNonBlocking(data[0]);
        setNonBlocking(back[1]);
        setNonBlocking(side[1]);
        return true;
    }
    void closeAll() {
        for (int* p : {data, back, side})
            for (int i = 0; i < 2; ++i)
                if (p[i] >= 0) {
                    close(p[i]);
                    p[i] = -1;
                }
    }
};

}  // namespace

// ---- in-process link ----

struct InProcessLink::Impl {
    detail::Printer printer;
    Channels ch;
    // Indexed by descriptor number, so only slots 1, 3 and 4 are used; -1 marks a descriptor that
    // was closed before.
    int saved[5] = {-1, -1, -1, -1, -1};  // descriptors 1, 3, 4 as they were
    int wake[2] = {-1, -1};
    struct sigaction oldPipe {};
    std::thread thread;
    std::mutex mu;
    std::condition_variable cv;
    // Snapshot requests are counted under mu. The thread sets syncDone to the latest syncAsked,
    // which releases every waiter whose request came before it.
    unsigned syncAsked = 0, syncDone = 0;
    std::atomic<bool> stopping{false};
    Result snap;
    bool finished = false;
    Result final;

    Impl(const Script& s, int model) : printer(s, model, 0) {}

    void run(int dataFd, int sideFd, int backFd) {
        detail::Server srv(printer, dataFd, sideFd, backFd, false);
        srv.wakeFd = wake[0];
        for (;;) {
            srv.step(100);
            if (srv.wakeSeen) {
                srv.wakeSeen = false;
                // The data is drained before the snapshot, so it includes everything the program
                // flushed before it asked.
                srv.drainData();
                std::lock_guard<std::mutex> lk(mu);
                if (syncDone != syncAsked) {
                    snap = printer.result(false);
                    syncDone = syncAsked;
                    cv.notify_all();
                }
            }
            // The data only ends once finish has restored descriptor 1, because that was the last
            // write end of the data pipe.
            if (stopping && !srv.dataOpen()) break;
        }
        srv.closeAll();
    }
};

InProcessLink::InProcessLink(const Script& script, int model) : m(new Impl(script, model)) {
    // Output buffered before the redirection goes to the real standard output, not to the
    // emulator.
    fflush(stdout);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // With SIGPIPE ignored, a write to a closed channel fails with EPIPE instead of killing the
    // process; finish restores the old action.
    sigaction(SIGPIPE, &ign, &m->oldPipe);

    std::string err;
    if (pipe(m->wake) != 0 || !m->ch.open(err)) {
        fprintf(stderr, "kvemu: InProcessLink: %s\n", err.empty() ? strerror(errno) : err.c_str());
        // A constructor has no way to report the failure, so the process stops.
        abort();
    }
    m->wake[0] = lift(m->wake[0]);
    m->wake[1] = lift(m->wake[1]);
    setNonBlocking(m->wake[0]);
    for (int fd : {1, 3, 4})
        m->saved[fd] = isOpen(fd) ? fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD) : -1;

    // From here on, this process's stdout, descriptor 3 and descriptor 4 are the program's ends of
    // the channels, laid out as a CUPS filter sees them.
    dup2(m->ch.data[1], 1);
    dup2(m->ch.back[0], 3);
    dup2(m->ch.side[0], 4);
    setNonBlocking(3);
    setNonBlocking(4);
    // After this, descriptor 1 is the only write end of the data pipe, so restoring it in finish
    // ends the data stream.
    close(m->ch.data[1]);
    close(m->ch.back[0]);
    close(m->ch.side[0]);
    int dataFd = m->ch.data[0], backFd = m->ch.back[1], sideFd = m->ch.side[1];
    m->ch = Channels();  // the server owns its ends now
    m->thread = std::thread([this, dataFd, sideFd, backFd] { m->run(dataFd, sideFd, backFd); });
}

InProcessLink::~InProcessLink() { finish(); }

Result InProcessLink::snapshot(bool flush) {
    if (m->finished) return m->final;
    if (flush) fflush(stdout);
    std::unique_lock<std::mutex> lk(m->mu);
    // The request number is taken under the lock, but the wake byte is written outside it so the
    // thread can take the lock while it handles the request.
    unsigned want = ++m->syncAsked;
    lk.unlock();
    char c = 'S';
    (void)!write(m->wake[1], &c, 1);
    lk.lock();
    m->cv.wait(lk, [&] { return m->syncDone >= want; });
    return m->snap;
}

Result InProcessLink::finish() {
    if (m->finished) return m->final;
    fflush(stdout);
    // Restoring 1, 3 and 4 first closes the program's channel ends, which ends the data and lets
    // the thread leave its loop.
    for (int fd : {1, 3, 4}) {
        if (m->saved[fd] >= 0) {
            dup2(m->saved[fd], fd);
            close(m->saved[fd]);
        } else {
            close(fd);
        }
        m->saved[fd] = -1;
    }
    m->stopping = true;
    char c = 'F';
    (void)!write(m->wake[1], &c, 1);
    m->thread.join();
    close(m->wake[0]);
    close(m->wake[1]);
    sigaction(SIGPIPE, &m->oldPipe, nullptr);
    // The result is read only after the join, so the thread can no longer touch the printer. Later
    // calls, including the destructor's, return this same result.
    m->final = m->printer.result(true);
    m->finished = true;
    return m->final;
}

// ---- harness ----

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& opt) {
    RunResult rr;
    if (argv.empty()) {
        rr.error = "no program";
        return rr;
    }
    detail::Printer printer(opt.script, opt.model, opt.rawDataSize);
    printer.keepPayloads(opt.keepPayloads);

    // Standard input: the file, or the bytes in an anonymous memory file.
    int in = -1;
    if (!opt.stdinPath.empty()) {
        in = open(opt.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        in = memfd_create("kvemu-stdin", MFD_CLOEXEC);
        // The given bytes go into an anonymous memory file. The copying stops early if a write
        // fails, and the rewind lets the child read from the start.
        if (in >= 0) {
            size_t done = 0;
            while (done < opt.stdinBytes.size()) {
                ssize_t w = write(in, opt.stdinBytes.data() + done, opt.stdinBytes.size() - done);
                if (w <= 0) break;
                done += size_t(w);
            }
            lseek(in, 0, SEEK_SET);
        }
    }
    if (in < 0) {
        rr.error = std::string("cannot open standard input: ") + strerror(errno);
        return rr;
    }
    in = lift(in);
    Channels ch;
    int errPipe[2] = {-1, -1};
    if (!ch.open(rr.error) || pipe(errPipe) != 0) {
        if (rr.error.empty()) rr.error = strerror(errno);
        close(in);
        ch.closeAll();
        return rr;
    }
    errPipe[0] = lift(errPipe[0]);
    errPipe[1] = lift(errPipe[1]);
    setNonBlocking(errPipe[0]);

    // Everything the child needs, made before the fork.
    std::vector<std::string> envs;
    // An environment variable is dropped when opt.env has an entry with the same "NAME=" prefix,
    // and the opt.env entries are appended after the rest. For example, PATH=/bin in the
    // environment and "PATH=/x" in opt.env leave only PATH=/x, at the end.
    for (char** e = environ; e && *e; ++e) {
        std::string s = *e;
        bool over = false;
        for (auto& o : opt.env)
            over = over || o.substr(0, o.find('=') + 1) == s.substr(0, s.find('=') + 1);
        if (!over) envs.push_back(s);
    }
    for (auto& o : opt.env) envs.push_back(o);
    // The argument and environment arrays are built before the fork, so the child needs no
    // allocation between fork and exec.
    std::vector<char*> envp, args;
    for (auto& s : envs) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    for (auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);

    struct sigaction ign {}, oldPipe {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &oldPipe);

    const bool privateTmp = opt.privateTmp;
    const auto& binds = opt.bindMounts;
    const auto startedAt = std::chrono::steady_clock::now();
    // The exchanges' times count from just before the fork.
    printer.setStart(startedAt);
    pid_t pid = fork();
    if (pid < 0) {
        rr.error = std::string("fork: ") + strerror(errno);
        sigaction(SIGPIPE, &oldPipe, nullptr);
        close(in);
        close(errPipe[0]);
        close(errPipe[1]);
        ch.closeAll();
        return rr;
    }
    if (pid == 0) {
        // The child gets its own process group so that the kill on timeout reaches the program's
        // own children too. The parent makes the same setpgid call, so it holds whichever process
        // runs first.
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);
        dup2(in, 0);
        dup2(ch.data[1], 1);
        dup2(errPipe[1], 2);
        dup2(ch.back[0], 3);
        dup2(ch.side[0], 4);
        setNonBlocking(3);
        setNonBlocking(4);
        // Everything from 5 up is closed, including the copies at 20 and above. Once the program
        // and its children exit, the pipes then report their end.
        close_range(5, ~0U, 0);
        // The child gets a private mount namespace, a tmpfs on /dev/shm, an overlay over /tmp
        // whose writes land in that tmpfs, and a fresh tmpfs on /tmp/kvcd_log. Any failing step
        // exits with 125.
        if (privateTmp &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("kvemu", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0 ||
             mkdir("/dev/shm/upper", 0700) != 0 || mkdir("/dev/shm/work", 0700) != 0 ||
             mount("kvemu", "/tmp", "overlay", 0,
                   "lowerdir=/tmp,upperdir=/dev/shm/upper,workdir=/dev/shm/work") != 0 ||
             (mkdir("/tmp/kvcd_log", 0755) != 0 && errno != EEXIST) ||
             mount("kvemu", "/tmp/kvcd_log", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)) {
            const char* msg = "kvemu: cannot give the program a /tmp of its own\n";
            (void)!write(2, msg, strlen(msg));
            _exit(125);
        }
        if (!binds.empty()) {
            // The namespace made for the private /tmp is reused if there is one; otherwise one is
            // made here. Each pair binds its first path over its second.
            bool ok = privateTmp || (unshare(CLONE_NEWNS) == 0 &&
                                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
            for (const auto& b : binds)
                ok = ok && mount(b.first.c_str(), b.second.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (!ok) {
                const char* msg = "kvemu: cannot lay the program's files over others\n";
                (void)!write(2, msg, strlen(msg));
                _exit(125);
            }
        }
        execvpe(args[0], args.data(), envp.data());
        const char* msg = "kvemu: cannot run the program\n";
        (void)!write(2, msg, strlen(msg));
        // 127, as a shell reports a program it cannot run.
        _exit(127);
    }
    setpgid(pid, pid);
    // The parent closes the child's ends, so each pipe reports its end when the child closes its
    // own.
    close(in);
    close(errPipe[1]);
    close(ch.data[1]);
    close(ch.back[0]);
    close(ch.side[0]);

    detail::Server srv(printer, ch.data[0], ch.side[1], ch.back[1], false);
    srv.errFd = errPipe[0];
    auto deadline = std::chrono::steady_clock::now() + opt.timeout;
    bool reaped = false;
    int status = 0;
    struct rusage usage {};
    std::chrono::steady_clock::time_point reapedAt, termAt;
    bool termSent = false;
    // The loop polls every 20 ms. It sends SIGTERM at most once and reaps the child without
    // blocking. It ends when the data and stderr have both ended after the reap, or 2 s after the
    // reap if a descendant still holds them open.
    for (;;) {
        srv.step(20);
        // A negative count disables the SIGTERM; 0 sends it on the first pass.
        if (!reaped && !termSent && opt.sigtermAfterExchanges >= 0 &&
            printer.exchangeCount() >= size_t(opt.sigtermAfterExchanges)) {
            kill(pid, SIGTERM);
            termSent = true;
            termAt = std::chrono::steady_clock::now();
        }
        if (!reaped && wait4(pid, &status, WNOHANG, &usage) == pid) {
            reaped = true;
            reapedAt = std::chrono::steady_clock::now();
            if (termSent)
                rr.secondsAfterSigterm = std::chrono::duration<double>(reapedAt - termAt).count();
        }
        auto now = std::chrono::steady_clock::now();
        if (reaped && ((!srv.dataOpen() && !srv.errOpen()) ||
                       now - reapedAt > std::chrono::seconds(2)))
            break;
        if (!reaped && now > deadline) {
            rr.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            reaped = true;
            reapedAt = now;
        }
    }
    // Picks up data still in the pipe when the loop left through the 2 s limit.
    srv.drainData();
    rr.stderrText = srv.errText;
    srv.closeAll();
    sigaction(SIGPIPE, &oldPipe, nullptr);

    // On timeout, reapedAt is the moment the deadline was seen to have passed, not the moment of
    // the kill.
    rr.seconds = std::chrono::duration<double>(reapedAt - startedAt).count();
    auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    // The user and system time that wait4 reported for the child.
    rr.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    // After a kill by signal, exitStatus keeps its default value.
    if (WIFEXITED(status)) rr.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) rr.termSignal = WTERMSIG(status);
    rr.emu = printer.result(true);
    return rr;
}

}  // namespace kvemu
