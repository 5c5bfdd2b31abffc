// kvemu backend: a CUPS backend whose "printer" is the emulator. It decodes
// the job's data, answers the filter's drain requests on descriptor 4 and
// writes the printer's replies on the back channel (descriptor 3), then
// saves the transcript, the panels and the card previews into DIR/job-<id>/
// for the device URI
//   kvemu:/DIR?model=470&busy=2&...
// DIR must be an absolute path of plain components; the backend creates its
// last component when missing, refuses a DIR that is a link or that belongs
// to another user, and never follows a link when it creates its files.
#include "kvemu.h"
#include "kvemu_internal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int BACKEND_OK = 0;
constexpr int BACKEND_FAILED = 1;

// The scheduler cancels a job with SIGTERM to the filter and the backend.
// Like a USB backend, the emulator then takes what the filter still writes
// until the data ends, at most kTermGrace longer, and saves it.
volatile sig_atomic_t g_terminated = 0;
void onTerm(int) { g_terminated = 1; }
constexpr auto kTermGrace = std::chrono::seconds(5);

int fail(const std::string& msg) {
    fprintf(stderr, "ERROR: kvemu: %s\n", msg.c_str());
    return BACKEND_FAILED;
}

// Plain absolute path: '/'-separated components of [A-Za-z0-9._-], none
// of them empty, "." or "..".
bool plainPath(const std::string& p) {
    if (p.size() < 2 || p[0] != '/' || p.size() > 1024) return false;
    size_t pos = 1;
    while (pos <= p.size()) {
        size_t slash = p.find('/', pos);
        if (slash == std::string::npos) slash = p.size();
        std::string comp = p.substr(pos, slash - pos);
        if (comp.empty() || comp == "." || comp == "..") return false;
        for (char c : comp)
            if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
                return false;
        pos = slash + 1;
    }
    return true;
}

// Opens (creating when missing) the folder `name` in `at` (or the path),
// refusing links and folders of other users.
int openOwnDir(int at, const std::string& name, std::string& err) {
    if (mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) {
        err = "cannot create " + name + ": " + strerror(errno);
        return -1;
    }
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        err = "cannot open folder " + name + ": " + strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        err = "folder " + name + " does not belong to this user";
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    // Under the scheduler descriptor 3 is the back channel's write end and
    // 4 the side-channel socket; run by hand they may be missing. Look before
    // any file is opened, which could take those numbers.
    const int back = fcntl(3, F_GETFD) != -1 ? 3 : -1;
    const int side = fcntl(4, F_GETFD) != -1 ? 4 : -1;
    // Before the job folder exists: once it does, a cancel is caught.
    struct sigaction term {};
    term.sa_handler = onTerm;
    sigaction(SIGTERM, &term, nullptr);
    if (argc == 1) {
        // Device discovery: this backend finds nothing by itself.
        printf("direct kvemu \"Unknown\" \"Korvan card printer emulator\"\n");
        return BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return BACKEND_FAILED;
    }
    std::string job = argv[1];
    if (job.empty() || job.size() > 12 || job.find_first_not_of("0123456789") != std::string::npos)
        return fail("bad job id");

    const char* env = getenv("DEVICE_URI");
    std::string uri = env ? env : (strchr(argv[0], ':') ? argv[0] : "");
    const std::string scheme = "kvemu:";
    if (uri.compare(0, scheme.size(), scheme) != 0) return fail("device URI is not kvemu:");
    std::string rest = uri.substr(scheme.size());
    if (rest.compare(0, 3, "///") == 0) rest = rest.substr(2);
    size_t q = rest.find('?');
    std::string path = rest.substr(0, q);
    std::string query = q == std::string::npos ? std::string() : rest.substr(q + 1);
    if (!plainPath(path)) return fail("device URI must name a plain absolute folder");

    kvemu::Script script;
    int model = kvemu::MODEL_G470C;
    size_t rawSize = 0;
    std::string err;
    if (!kvemu::parseOptions(query, script, model, rawSize, &err)) return fail(err);

    // The folder: its parent must exist; only the last component is made.
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return fail("cannot open " + parent + ": " + strerror(errno));
    int dirFd = openOwnDir(parentFd, path.substr(slash + 1), err);
    close(parentFd);
    if (dirFd < 0) return fail(err);
    int jobFd = openOwnDir(dirFd, "job-" + job, err);
    close(dirFd);
    if (jobFd < 0) return fail(err);

    int in = 0;
    if (argc == 7) {
        in = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (in < 0) return fail(std::string("cannot open ") + argv[6] + ": " + strerror(errno));
    }
    struct stat st {};
    if (fstat(in, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        int fl = fcntl(in, F_GETFL);
        if (fl >= 0) fcntl(in, F_SETFL, fl | O_NONBLOCK);
    }
    signal(SIGPIPE, SIG_IGN);

    kvemu::detail::Printer printer(script, model, rawSize);
    kvemu::detail::Server srv(printer, in, side, back, true);
    std::chrono::steady_clock::time_point giveUp{};
    while (srv.dataOpen()) {
        srv.step(100);
        if (!g_terminated) continue;
        auto now = std::chrono::steady_clock::now();
        if (giveUp == std::chrono::steady_clock::time_point{}) {
            fprintf(stderr, "DEBUG: kvemu: SIGTERM, reading to the end of the data\n");
            giveUp = now + kTermGrace;
        } else if (now > giveUp) {
            break;
        }
    }
    kvemu::Result r = printer.result(true);
    srv.closeAll();

    bool ok = kvemu::detail::saveResultAt(r, jobFd, &err);
    close(jobFd);
    if (!ok) return fail(err);
    // DEBUG, not INFO: the printer's state message stays the filter's.
    fprintf(stderr, "DEBUG: kvemu: %zu bytes, %zu commands, %zu replies\n", r.bytes,
            r.commands.size(), r.exchanges.size());
    return BACKEND_OK;
}
