/*
 * Runs a private CUPS scheduler for end-to-end tests, as root. Start builds a temporary root with
 * its config, spool and ServerBin folders, copies the filter and backend in and writes cupsd.conf
 * and cups-files.conf. It then forks a keeper process that starts cupsd and owns its whole
 * lifetime. The test process keeps the write end of a control pipe and the read end of a report
 * pipe: closing control makes the keeper stop cupsd, give back the lent log folder and remove the
 * root, unless a 'k' came first. Queues are added and jobs submitted through lpadmin and lp, and
 * job states are read over IPP on the scheduler's socket, so Start must succeed first.
 */
#include "PrivateCups.h"

#include <cups/cups.h>
#include <cups/ipp.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace kve2e {

namespace {

// A full path, because execl does no PATH search.
const char* const kCupsd = "/usr/sbin/cupsd";
// Each of these ServerBin subfolders is made in Prepare and filled with links to the same
// subfolder of KV_CUPS_SERVERBIN.
const char* const kServerBinParts[] = {"filter", "backend", "daemon", "driver",
                                       "cgi-bin", "monitor", "notifier"};

using Clock = std::chrono::steady_clock;

// Seconds since t on the steady clock, so changes to the wall clock do not shorten or stretch the
// timeouts.
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Stores the message only when err is non-null and always returns false, so callers can write
// `return Fail(...)`.
bool Fail(std::string* err, const std::string& what)
{
    if (err) *err = what;
    return false;
}

// The folder is made 0700 first, so it is never more open than wanted before chown and chmod set
// the final owner and mode.
bool MakeDir(const std::string& path, mode_t mode, uid_t uid, gid_t gid, std::string* err)
{
    if (mkdir(path.c_str(), 0700) != 0) return Fail(err, "mkdir " + path + ": " + strerror(errno));
    // chmod after the owner: mkdir's mode passes through the umask, and
    // chown would clear a sticky or set-id bit set before it.
    if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0)
        return Fail(err, "chown/chmod " + path + ": " + strerror(errno));
    return true;
}

// A root-owned program of mode 0755: CUPS runs such a filter or backend as
// its own user, lp.
bool CopyProgram(const std::string& from, const std::string& to, std::string* err)
{
    std::error_code ec;
    fs::remove(to, ec);
    // copy_file with default options reports an error when the target exists, hence the remove
    // before it.
    if (!fs::copy_file(from, to, ec)) return Fail(err, "copy " + from + ": " + ec.message());
    if (chown(to.c_str(), 0, 0) != 0 || chmod(to.c_str(), 0755) != 0)
        return Fail(err, "chown/chmod " + to + ": " + strerror(errno));
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string* err)
{
    std::ofstream out(path);
    out << text;
    out.close();
    // False when the stream failed at opening, writing or closing.
    return out ? true : Fail(err, "cannot write " + path);
}

using FolderState = PrivateCups::LentFolder;

// The state of a folder to lend; false when the path holds something else
// than a folder (a link, a file), which is not touched.
bool StateOf(const std::string& path, FolderState* state, std::string* err)
{
    // The path is set before any check, so GiveBack still knows the folder when it did not exist.
    state->path = path;
    struct stat st;
    // lstat, not stat: a link to a folder counts as "not a folder" and is refused.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Fail(err, "lstat " + path + ": " + strerror(errno));
        state->existed = false;
        return true;
    }
    if (!S_ISDIR(st.st_mode)) return Fail(err, path + " is not a folder; it is left alone");
    state->existed = true;
    state->uid = st.st_uid;
    state->gid = st.st_gid;
    // The permission bits, including set-id and sticky bits, which GiveBack restores with fchmod.
    state->mode = st.st_mode & 07777;
    return true;
}

// Lends the folder to uid:gid (made when missing), with the files in it.
bool Lend(const FolderState& state, uid_t uid, gid_t gid, std::string* err)
{
    const std::string& path = state.path;
    // mkdir's mode passes through the umask; the fchmod below sets 0755 exactly.
    if (!state.existed && mkdir(path.c_str(), 0755) != 0) return Fail(err, "mkdir " + path + ": " + strerror(errno));
    // O_NOFOLLOW makes open fail if the path has become a link, so ok turns false and no link
    // target changes owner.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fchown(fd, uid, gid) == 0 && fchmod(fd, 0755) == 0;
    if (fd >= 0) close(fd);
    std::error_code ec;
    // Only the folder's direct entries change owner, and lchown changes a link itself, never what
    // it points to.
    for (const fs::directory_entry& e : fs::directory_iterator(path, ec))
        ok = ok && lchown(e.path().c_str(), uid, gid) == 0;
    return ok && !ec ? true : Fail(err, "cannot lend " + path + " to the scheduler's user");
}

// Gives a lent folder back as it was: its owner and mode, and the files
// that uid made or was lent in it; a folder that was not there goes.
void GiveBack(const FolderState& state, uid_t uid)
{
    if (state.path.empty()) return;
    std::error_code ec;
    struct stat st;
    // A path that is gone or no longer a real folder is left as it is.
    if (lstat(state.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // A folder that Lend made is removed with everything in it.
    if (!state.existed) {
        fs::remove_all(state.path, ec);
        return;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(state.path, ec)) {
        struct stat f;
        // Entries owned by uid, the lent ones and the ones it made, get the folder's former owner
        // and group, not each entry's own former owner.
        if (lstat(e.path().c_str(), &f) == 0 && f.st_uid == uid) {
            int rc = lchown(e.path().c_str(), state.uid, state.gid);
            (void)rc;
        }
    }
    int fd = open(state.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    int rc = fchown(fd, state.uid, state.gid);
    rc = fchmod(fd, state.mode);
    (void)rc;
    close(fd);
}

// Runs in the keeper process (a fork of the test process, never returns):
// starts cupsd, reports its pid, waits for the end of `control`, stops
// cupsd and cleans up.
[[noreturn]] void Keeper(int control, int report, const std::string& root, const FolderState& logFolder,
                         uid_t lpUid)
{
    // Terminal signals and broken pipes are ignored so the keeper always reaches the cleanup
    // below.
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_IGN);

    const std::string conf = root + "/conf/cupsd.conf", files = root + "/conf/cups-files.conf";
    pid_t cupsd = fork();
    if (cupsd == 0) {
        // Ignored signals stay ignored across exec, so cupsd needs the defaults back for the
        // keeper's SIGTERM to stop it.
        for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // should the keeper itself be killed
        int in = open("/dev/null", O_RDONLY);
        // StartKeeper shows this file when cupsd does not come up.
        int out = open((root + "/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // cupsd keeps only standard input, output and error, so it holds none of the pipes or
        // other descriptors the keeper inherited.
        close_range(3, ~0U, 0);
        // -f keeps cupsd in the foreground, so the pid reported is cupsd itself and waitpid can
        // reap it; -c and -s point it at the private configs.
        execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Sent even when fork failed (-1); StartKeeper treats any pid of 0 or less as a failed start.
    ssize_t n = write(report, &cupsd, sizeof cupsd);
    (void)n;

    bool keep = false;
    char c;
    for (;;) {
        // Reads until end of file; a 'k' anywhere in the stream keeps the root folder.
        ssize_t r = read(control, &c, 1);
        if (r == 1) {
            keep = keep || c == 'k';
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;  // end of the pipe: the test process is done, or gone
    }

    if (cupsd > 0) {
        // SIGTERM first, then a check every 20 ms; after 15 s cupsd gets SIGKILL and is reaped.
        kill(cupsd, SIGTERM);
        auto start = Clock::now();
        int status;
        while (waitpid(cupsd, &status, WNOHANG) == 0) {
            if (Since(start) > 15) {
                kill(cupsd, SIGKILL);
                waitpid(cupsd, &status, 0);
                break;
            }
            usleep(20000);
        }
    }
    // The log folder went to lp for the scheduler's jobs.
    GiveBack(logFolder, lpUid);
    if (!keep) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // With the keeper's only copy of the report end closed, Stop's read sees end of file.
    close(report);
    _exit(0);
}

// Joins the words with single spaces, unquoted; used only in messages.
std::string CommandLine(const std::vector<std::string>& argv)
{
    std::string s;
    for (const std::string& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

}  // namespace

// Runs argv with standard input from /dev/null and standard output and error merged into one pipe,
// collecting the output until end of file or timeout; status is set only when the child exited by
// itself.
Outcome RunProgram(const std::vector<std::string>& argv, double timeout)
{
    Outcome r;
    int out[2];
    // Close-on-exec keeps this pipe out of other programs; the child's dup2 copies on 1 and 2 lose
    // that flag and survive exec.
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH; on failure the message goes into the pipe and the exit status is
        // 127.
        execvp(args[0], args.data());
        fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return r;
    }
    auto start = Clock::now();
    bool killed = false;
    for (;;) {
        // Milliseconds left; for example timeout 10 after 9.9995 s gives 0 and the child is
        // killed.
        int left = static_cast<int>((timeout - Since(start)) * 1000);
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A poll timeout or interruption loops back and recomputes the time left.
        if (poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) {
            r.output.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(out[0]);
    int status = 0;
    // Reaps the child, also after SIGKILL, so no zombie stays behind.
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (killed) r.output += "\n(killed after " + std::to_string(timeout) + " s: " + CommandLine(argv) + ")";
    return r;
}

std::string ReadFile(const std::string& path)
{
    // An unreadable or missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

PrivateCups::~PrivateCups()
{
    // The root folder is removed when the test did not stop the scheduler itself.
    if (Running()) Stop(false);
}

bool PrivateCups::Start(const std::string& filter, const std::string& backend, const std::string& logFolder,
                        std::string* err)
{
    // Root is needed to chown folders to lp and to install root-owned programs.
    if (geteuid() != 0) return Fail(err, "a private scheduler needs root");
    const passwd* lp = getpwnam("lp");
    const group* lpGroup = getgrnam("lp");
    if (!lp || !lpGroup) return Fail(err, "no user or group lp");
    m_lpUid = lp->pw_uid;
    m_lpGid = lpGroup->gr_gid;

    // What the log folder is now goes to the keeper before the folder is
    // lent, so that it comes back whatever happens from here on.
    m_logFolder = FolderState();
    if (!logFolder.empty() && !StateOf(logFolder, &m_logFolder, err)) return false;

    char name[] = "/tmp/kve2e-XXXXXX";
    // mkdtemp makes the folder 0700; Prepare opens it to 0755 so lp can reach inside.
    if (!mkdtemp(name)) return Fail(err, std::string("mkdtemp: ") + strerror(errno));
    m_root = name;
    // Nothing is lent yet at this point, so removing the root undoes everything.
    if (!Prepare(filter, backend, err)) {
        std::error_code ec;
        fs::remove_all(m_root, ec);
        return false;
    }
    return StartKeeper(err);
}

bool PrivateCups::Prepare(const std::string& filter, const std::string& backend, std::string* err)
{
    if (chmod(m_root.c_str(), 0755) != 0) return Fail(err, "chmod " + m_root);

    // Owners and modes as the scheduler wants them (TempDir: root, group lp,
    // 1770); the backend, run as lp, writes below out/.
    struct {
        const char* dir;
        mode_t mode;
        bool lpGroupOwned, lpOwned;
    } dirs[] = {{"conf", 0755, false, false}, {"spool", 0710, true, false}, {"cache", 0770, true, false},
                {"state", 0755, true, false}, {"tmp", 01770, true, false},  {"log", 0755, false, false},
                {"out", 0755, true, true},    {"docs", 0755, false, false}, {"serverbin", 0755, false, false}};
    // Owner lp only when lpOwned, group lp only when lpGroupOwned, root otherwise.
    for (const auto& d : dirs)
        if (!MakeDir(m_root + "/" + d.dir, d.mode, d.lpOwned ? m_lpUid : 0, d.lpGroupOwned ? m_lpGid : 0, err))
            return false;

    // ServerBin: links to the machine's CUPS programs, then ours.
    for (const char* part : kServerBinParts) {
        const std::string dir = m_root + "/serverbin/" + part;
        if (!MakeDir(dir, 0755, 0, 0, err)) return false;
        std::error_code ec;
        // The error code keeps a missing system folder from throwing; that part simply stays
        // empty.
        for (const fs::directory_entry& e : fs::directory_iterator(std::string(KV_CUPS_SERVERBIN) + "/" + part, ec)) {
            const std::string link = dir + "/" + e.path().filename().string();
            if (symlink(e.path().c_str(), link.c_str()) != 0)
                return Fail(err, "symlink " + link + ": " + strerror(errno));
        }
    }
    // Copies, not links: the build folder may lie where lp cannot reach.
    if (!CopyProgram(filter, m_root + "/serverbin/filter/rastertokvcrd", err)) return false;
    if (!CopyProgram(backend, m_root + "/serverbin/backend/kvemu", err)) return false;

    const std::string& r = m_root;
    const std::string cupsd =
        "Listen " + r + "/cups.sock\n"
        "LogLevel debug\n"
        "MaxLogSize 0\n"
        "WebInterface No\n"
        "Browsing No\n"
        "BrowseLocalProtocols none\n"
        "<Policy default>\n"
        "  <Limit All>\n"
        "    Order deny,allow\n"
        "  </Limit>\n"
        "</Policy>\n";
    // Every path the scheduler writes points inside the private root, and it runs its filters and
    // backend as lp.
    const std::string files = "ServerRoot " + r + "/conf\n" + "RequestRoot " + r + "/spool\n" + "CacheDir " + r +
                              "/cache\n" + "StateDir " + r + "/state\n" + "TempDir " + r + "/tmp\n" +
                              "ServerBin " + r + "/serverbin\n" + "ErrorLog " + r + "/log/error_log\n" +
                              "AccessLog " + r + "/log/access_log\n" + "PageLog " + r + "/log/page_log\n" +
                              "Printcap " + r + "/printcap\n" + "User lp\nGroup lp\n";
    return WriteText(r + "/conf/cupsd.conf", cupsd, err) && WriteText(r + "/conf/cups-files.conf", files, err);
}

bool PrivateCups::StartKeeper(std::string* err)
{
    // The keeper runs in a session of its own and is no child of the test
    // process (a fork of a fork), so that whatever ends the test process,
    // its group or its children, reaches neither the keeper nor cupsd. Its
    // report pipe carries cupsd's pid and ends when the keeper is done.
    int control[2], report[2];
    if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0)
        return Fail(err, std::string("pipe: ") + strerror(errno));
    fflush(nullptr);
    pid_t middle = fork();
    if (middle == 0) {
        close(control[1]);
        close(report[0]);
        setsid();
        // Keeper never returns; the middle process exits at once, so the keeper is reparented away
        // from the test process.
        if (fork() == 0) Keeper(control[0], report[1], m_root, m_logFolder, m_lpUid);
        _exit(0);
    }
    close(control[0]);
    // Each side closes the ends it does not use, so end of file on either pipe means the other
    // side is done.
    close(report[1]);
    if (middle < 0) {
        close(control[1]);
        close(report[0]);
        return Fail(err, std::string("fork: ") + strerror(errno));
    }
    int status;
    // Reaps the middle process, which exits right after its fork.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    m_control = control[1];
    m_report = report[0];
    pid_t cupsdPid = -1;
    // Blocks until the keeper writes cupsd's pid, or returns short if the keeper ended first.
    ssize_t got = read(m_report, &cupsdPid, sizeof cupsdPid);
    m_cupsdPid = cupsdPid;
    if (got != sizeof cupsdPid || cupsdPid <= 0) {
        // Stop with keep set, so the keeper leaves the root folder for inspection.
        Stop(true);
        return Fail(err, "the keeper could not start cupsd");
    }
    // The keeper already holds the folder's former state, so GiveBack restores it even if the test
    // process dies from here on.
    if (!m_logFolder.path.empty() && !Lend(m_logFolder, m_lpUid, m_lpGid, err)) return false;

    // Ready when the socket takes a connection.
    setenv("CUPS_SERVER", Socket().c_str(), 1);
    auto start = Clock::now();
    while (Since(start) < 20) {
        // Signal 0 only checks that cupsd still lives; once it has gone, waiting longer is
        // pointless.
        if (kill(cupsdPid, 0) != 0) break;
        // One connection try every 50 ms, each with a 1000 ms limit, for up to 20 s in all.
        http_t* http = httpConnect2(Socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
        if (http) {
            httpClose(http);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Fail(err, "cupsd did not start: " + ReadFile(m_root + "/cupsd.out") + ReadFile(ErrorLog()));
}

void PrivateCups::Stop(bool keepFolder)
{
    if (!Running()) return;
    if (keepFolder) {
        // The 'k' must go before the close, since the keeper decides on keeping once the pipe
        // ends.
        ssize_t n = write(m_control, "k", 1);
        (void)n;
    }
    close(m_control);
    m_control = -1;
    // The keeper is done when its end of the report pipe closes.
    for (;;) {
        char c;
        ssize_t n = read(m_report, &c, 1);
        // End of file or a real read error ends the wait; interruptions retry.
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(m_report);
    m_report = -1;
}

std::string PrivateCups::JobFolder(const std::string& queue, int job) const
{
    return m_root + "/out/" + queue + "/job-" + std::to_string(job);
}

bool PrivateCups::AddQueue(const std::string& queue, const std::string& ppdName, const std::string& emulatorOptions,
                           std::string* err)
{
    // The kvemu backend gets its output folder in the device URI and any emulator options as a
    // query.
    std::string uri = "kvemu:" + m_root + "/out/" + queue;
    if (!emulatorOptions.empty()) uri += "?" + emulatorOptions;
    // -E enables the queue and lets it accept jobs; -m picks the PPD by name.
    Outcome r = RunProgram({"lpadmin", "-p", queue, "-E", "-v", uri, "-m", ppdName});
    return r.status == 0 ? true : Fail(err, "lpadmin " + queue + ": " + r.output);
}

int PrivateCups::Submit(const std::string& queue, const std::string& file, const std::vector<std::string>& options,
                        std::string* err)
{
    std::vector<std::string> argv{"lp", "-d", queue};
    for (const std::string& o : options) {
        argv.push_back("-o");
        argv.push_back(o);
    }
    argv.push_back(file);
    Outcome r = RunProgram(argv);
    // lp prints "request id is <queue>-<n>"; for queue "card" and "request id is card-12 (1
    // file(s))" atoi reads 12 and stops at the space.
    const std::string mark = "request id is " + queue + "-";
    size_t at = r.output.find(mark);
    if (r.status != 0 || at == std::string::npos) {
        Fail(err, CommandLine(argv) + ": " + r.output);
        // Zero marks a failed submission.
        return 0;
    }
    return atoi(r.output.c_str() + at + mark.size());
}

Job PrivateCups::GetJob(int id) const
{
    Job job;
    job.id = id;
    http_t* http = httpConnect2(Socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http) return job;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    // Asks only for the three attributes read below.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) job.state = ippGetInteger(a, 0);
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < ippGetCount(a); ++i)
                job.reasons += (i ? "," : "") + std::string(ippGetString(a, i, nullptr));
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
            job.printerMessage = ippGetString(a, 0, nullptr);
        ippDelete(response);
    }
    httpClose(http);
    return job;
}

Job PrivateCups::WaitJob(int id, double timeout) const
{
    auto start = Clock::now();
    Job job;
    for (;;) {
        job = GetJob(id);
        // Job states from stopped upward (stopped, canceled, aborted, completed) end the wait, as
        // does the timeout.
        if (job.state >= JOB_STOPPED || Since(start) > timeout) return job;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace kve2e
