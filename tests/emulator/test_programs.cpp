// The harness, kvemu-run and the kvemu backend, run as real programs with a
// stand-in filter that talks to the printer through libcups.
#include "kvemu.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvtest;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a missing
// output shows up as a mismatch rather than a crash.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// stat follows links and accepts any kind of entry, so a directory or a file both count as
// existing.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Each test gets its own fresh folder under /tmp, which is removed after the test.
class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the created name back into tmpl in place, which is why tmpl is copied
        // into dir only after the call succeeds.
        char tmpl[] = "/tmp/kvemu-prog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // The negation before the void cast drops system's result without an unused-result warning; a
    // failed removal is ignored.
    void TearDown() override { (void)!system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

// With busyPolls=2 the first two STATUS answers report busy (4D000101) and the third ready
// (4D000001). The five exchanges match the five replies in stderrText: two acks and three
// statuses. The panel command gets no reply.
TEST_F(Programs, HarnessWiresTheChannelsAndCollectsEverything) {
    kvemu::RunOptions opt;
    opt.script.busyPolls = 2;
    opt.env = {"KVFAKE_SAY=hello"};
    // A 4 x 2 panel carries 8 bytes, which the transcript reports as bytes=8.
    opt.stdinBytes = panel("Black", 4, 2, 0, 10, Bytes(8, 255));
    // The argument "3" makes the fake filter exit with status 3, which checks that the exit code
    // is passed through unchanged.
    kvemu::RunResult r = kvemu::runProgram({KVEMU_FAKEFILTER, "3"}, opt);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.stderrText,
              "say hello\nack 8\nstatus 4D000101\nstatus 4D000101\nstatus 4D000001\nack 8\n");
    EXPECT_EQ(r.emu.transcript(),
              "FEED type=0\nSTATUS\nSTATUS\nSTATUS\n"
              "PANEL name=Black side=0 w=4 h=2 rbn=10 ptype=0 top=0 bytes=8\nOUT\n");
    EXPECT_EQ(r.emu.exchanges.size(), 5u);
}

TEST_F(Programs, HarnessKillsAHungProgramAndReportsExecFailure) {
    kvemu::RunOptions opt;
    // A 300 ms limit against the 5 s bound shows that the kill came from the harness's timeout,
    // not from the program ending by itself.
    opt.timeout = std::chrono::milliseconds(300);
    auto t0 = std::chrono::steady_clock::now();
    kvemu::RunResult r = kvemu::runProgram({KVEMU_FAKEFILTER, "hang"}, opt);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.termSignal, SIGKILL);
    EXPECT_LT(s, 5.0);

    // The path lies in the new, empty test folder, so it never exists; a failed exec is reported
    // as status 127 with "cannot run" on stderr.
    r = kvemu::runProgram({dir + "/no-such-program"}, kvemu::RunOptions());
    EXPECT_EQ(r.exitStatus, 127);
    EXPECT_NE(r.stderrText.find("cannot run"), std::string::npos);
}

TEST_F(Programs, RunFrontEndWritesTranscriptAndPanels) {
    std::string in = dir + "/in.bin";
    {
        Bytes p = panel("Cyan", 8, 4, 0, 4, Bytes(32, 100));
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(p.data()), long(p.size()));
    }
    std::string out = dir + "/out";
    // The options are single-quoted because the shell would otherwise treat the & as a background
    // operator. busy=1 gives one busy status, and acklen=4 turns the acks into "ack 4".
    std::string cmd = std::string(KVEMU_RUN) + " -o 'busy=1&acklen=4' -i " + in + " -d " + out +
                      " -- " + KVEMU_FAKEFILTER + " >/dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(readFile(out + "/transcript.txt"),
              "FEED type=0\nSTATUS\nSTATUS\nPANEL name=Cyan side=0 w=8 h=4 rbn=4 ptype=0 top=0 bytes=32\nOUT\n");
    // In the dialogue, lines starting with "<-" are the emulator's replies, each written under the
    // command it answers.
    EXPECT_NE(readFile(out + "/dialogue.txt").find("FEED type=0\n<- ack 4\nSTATUS\n<- status busy 40\n"),
              std::string::npos);
    EXPECT_EQ(readFile(out + "/stderr.txt"), "ack 4\nstatus 4D000101\nstatus 4D000001\nack 4\n");
    EXPECT_TRUE(exists(out + "/001-Cyan.png"));

    // A saved stream decodes the same way, without a program.
    std::string out2 = dir + "/out2";
    cmd = std::string(KVEMU_RUN) + " -x " + in + " -d " + out2 + " >/dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(readFile(out2 + "/transcript.txt"), "PANEL name=Cyan side=0 w=8 h=4 rbn=4 ptype=0 top=0 bytes=32\n");
    EXPECT_TRUE(exists(out2 + "/001-Cyan.png"));
}

// Runs the stand-in filter and the backend wired as the scheduler wires
// them: filter stdout -> backend stdin, a back-channel pipe (backend writes
// on its 3, filter reads on its 3) and a side-channel socket pair on 4.
struct Pair {
    // Both statuses stay at -1 when a process did not exit normally, or when runPair returned
    // before starting anything.
    int filterStatus = -1, backendStatus = -1;
    std::string filterErr, backendErr;
};

// Reads until end of file, so it returns only after every write end is closed. runPair closes its
// own copies first so that the children's exit ends the read.
std::string drainFd(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    close(fd);
    return s;
}

Pair runPair(const std::string& uri, const std::string& job) {
    Pair p;
    int data[2], back[2], side[2], ferr[2], berr[2];
    // If any channel cannot be created, the default Pair is returned with both statuses at -1.
    if (pipe(data) || pipe(back) || socketpair(AF_LOCAL, SOCK_STREAM, 0, side) || pipe(ferr) || pipe(berr))
        return p;
    // Keep every end clear of 0..4 before wiring.
    int* all[] = {&data[0], &data[1], &back[0], &back[1], &side[0], &side[1],
                  &ferr[0], &ferr[1], &berr[0], &berr[1]};
    // Moving every end to descriptor 20 or above means the child's dup2 onto 0..4 cannot overwrite
    // a source it still needs. Close-on-exec drops the unused ends at exec, while dup2's copies
    // lose that flag and survive.
    for (int* fd : all) {
        int h = fcntl(*fd, F_DUPFD_CLOEXEC, 20);
        close(*fd);
        *fd = h;
    }
    auto start = [&](bool filter) {
        pid_t pid = fork();
        if (pid != 0) return pid;
        if (filter) {
            int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
            dup2(data[1], 1);
            dup2(ferr[1], 2);
            dup2(back[0], 3);
            dup2(side[0], 4);
            // The filter reads the back-channel and the side-channel without blocking.
            fcntl(3, F_SETFL, O_NONBLOCK);
            fcntl(4, F_SETFL, O_NONBLOCK);
            execl(KVEMU_FAKEFILTER, KVEMU_FAKEFILTER, (char*)nullptr);
        } else {
            dup2(data[0], 0);
            int nul = open("/dev/null", O_WRONLY);
            dup2(nul, 1);
            dup2(berr[1], 2);
            dup2(back[1], 3);
            dup2(side[1], 4);
            setenv("DEVICE_URI", uri.c_str(), 1);
            // The backend gets job id, user, title, copies and an empty options string. With no
            // file argument, it reads the job from stdin.
            execl(KVEMU_BACKEND, "kvemu", job.c_str(), "user", "title", "1", "", (char*)nullptr);
        }
        // Reached only when exec fails; 127 matches the shell's code for a command that could not
        // be run.
        _exit(127);
    };
    pid_t f = start(true), b = start(false);
    // The parent must drop its copies: otherwise the backend never sees end of file on stdin, and
    // drainFd never returns.
    for (int fd : {data[0], data[1], back[0], back[1], side[0], side[1], ferr[1], berr[1]}) close(fd);
    // After 20 s both processes are killed. A killed process did not exit normally, so its status
    // becomes -1.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int fs = 0, bs = 0;
    bool fDone = false, bDone = false;
    while (!(fDone && bDone)) {
        if (!fDone && waitpid(f, &fs, WNOHANG) == f) fDone = true;
        if (!bDone && waitpid(b, &bs, WNOHANG) == b) bDone = true;
        if (std::chrono::steady_clock::now() > deadline) {
            if (!fDone) kill(f, SIGKILL);
            if (!bDone) kill(b, SIGKILL);
        }
        usleep(10000);
    }
    p.filterErr = drainFd(ferr[0]);
    p.backendErr = drainFd(berr[0]);
    p.filterStatus = WIFEXITED(fs) ? WEXITSTATUS(fs) : -1;
    p.backendStatus = WIFEXITED(bs) ? WEXITSTATUS(bs) : -1;
    return p;
}

// Each argument and the URI are single-quoted, and stderr is merged into stdout. The appended
// "exit N" line lets the tests check the backend's exit code by searching the text.
std::string runBackendByHand(const std::vector<std::string>& args, const std::string& uri) {
    std::string cmd = "DEVICE_URI='" + uri + "' " + KVEMU_BACKEND;
    for (auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1; echo \"exit $?\"";
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[512];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (f) pclose(f);
    return out;
}

TEST_F(Programs, BackendAnswersTheFilterAsTheSchedulerWiresIt) {
    std::string out = dir + "/queue";
    // busy=2 gives two busy status replies before ready. Job id "12" is why the output lands in
    // job-12.
    Pair p = runPair("kvemu:" + out + "?busy=2&model=470", "12");
    EXPECT_EQ(p.backendStatus, 0) << p.backendErr;
    EXPECT_EQ(p.filterStatus, 0);
    EXPECT_EQ(p.filterErr, "ack 8\nstatus 4D000101\nstatus 4D000101\nstatus 4D000001\nack 8\n");
    EXPECT_EQ(readFile(out + "/job-12/transcript.txt"), "FEED type=0\nSTATUS\nSTATUS\nSTATUS\nOUT\n");
    EXPECT_NE(readFile(out + "/job-12/dialogue.txt").find("<- status ready 40"), std::string::npos);
}

// A cancel sends SIGTERM to the backend too: it keeps what the filter still
// writes up to the end of the data, and saves it.
TEST_F(Programs, BackendSavesTheWholeJobAfterSigterm) {
    int data[2];
    ASSERT_EQ(pipe(data), 0);
    const std::string out = dir + "/term";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Closing both original ends leaves the parent's data[1] as the only writer, so the
        // backend sees end of file once the parent closes it.
        dup2(data[0], 0);
        close(data[0]);
        close(data[1]);
        int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        dup2(nul, 2);
        setenv("DEVICE_URI", ("kvemu:" + out + "?model=470").c_str(), 1);
        execl(KVEMU_BACKEND, "kvemu", "9", "user", "title", "1", "", (char*)nullptr);
        _exit(127);
    }
    close(data[0]);
    signal(SIGPIPE, SIG_IGN);  // a backend gone too early fails the test, not the process
    // In the expected transcript, these two cards appear as FEED and OUT.
    Bytes feed = card(0x50), out_ = card(0x45);
    ASSERT_EQ(write(data[1], feed.data(), feed.size()), ssize_t(feed.size()));
    // The backend catches SIGTERM from before it makes the job folder.
    for (int i = 0; i < 500 && !exists(out + "/job-9"); ++i) usleep(10000);
    ASSERT_TRUE(exists(out + "/job-9"));
    usleep(100000);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    usleep(200000);
    ASSERT_EQ(write(data[1], out_.data(), out_.size()), ssize_t(out_.size()));
    close(data[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(out + "/job-9/transcript.txt"), "FEED type=0\nOUT\n");
    EXPECT_TRUE(exists(out + "/job-9/preview-card1-front.png"));
}

TEST_F(Programs, BackendByHandDiscoveryFileArgumentAndUnsafeUris) {
    // With no arguments, the backend prints its discovery line and exits 0.
    EXPECT_EQ(runBackendByHand({}, ""), "direct kvemu \"Unknown\" \"Korvan card printer emulator\"\nexit 0\n");

    std::string in = dir + "/job.bin";
    {
        // The 82296 filler bytes are reported as RWIMAGE bytes=82296 for model 471.
        Bytes b = cat({card(0x50), text("\x1B" "Db;k;2;\r"), Bytes(82296, 0x80), card(0x45)});
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    std::string out = dir + "/rw";
    EXPECT_NE(runBackendByHand({"5", "u", "t", "1", "", in}, "kvemu://" + out + "?model=471").find("exit 0"),
              std::string::npos);
    EXPECT_EQ(readFile(out + "/job-5/transcript.txt"), "FEED type=0\nRWIMAGE bytes=82296\nOUT\n");
    EXPECT_TRUE(exists(out + "/job-5/001-RWIMAGE.png"));

    // A planted link in the job folder is replaced, never followed.
    std::string victim = dir + "/victim";
    { std::ofstream(victim) << "keep"; }
    // The first symlink fails because the earlier run already wrote transcript.txt, so the file is
    // unlinked and the link made again. Either way, the expression yields true.
    ASSERT_EQ(symlink(victim.c_str(), (out + "/job-5/transcript.txt").c_str()) == 0 ||
                  (unlink((out + "/job-5/transcript.txt").c_str()) == 0 &&
                   symlink(victim.c_str(), (out + "/job-5/transcript.txt").c_str()) == 0),
              true);
    EXPECT_NE(runBackendByHand({"5", "u", "t", "1", "", in}, "kvemu:" + out + "?model=471").find("exit 0"),
              std::string::npos);
    EXPECT_EQ(readFile(victim), "keep");
    struct stat st {};
    // lstat does not follow links, so S_ISREG proves the link itself was replaced by a regular
    // file.
    ASSERT_EQ(lstat((out + "/job-5/transcript.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // The URI cannot lead the backend out of its folder or through a link.
    ASSERT_EQ(symlink(dir.c_str(), (dir + "/link").c_str()), 0);
    // Each of these URIs must be refused with exit 1: a relative path, "..", a space, a semicolon,
    // another scheme, and an unknown option.
    const char* bad[] = {"kvemu:relative/out", "kvemu:/tmp/../etc", "kvemu:/tmp/a b", "kvemu:/tmp/x;rm",
                         "file:/tmp/out", "kvemu:/tmp/out?model=470&nonsense=1"};
    for (const char* uri : bad)
        EXPECT_NE(runBackendByHand({"5", "u", "t", "1", "", in}, uri).find("exit 1"), std::string::npos)
            << uri;
    std::string r = runBackendByHand({"5", "u", "t", "1", "", in}, "kvemu:" + dir + "/link");
    EXPECT_NE(r.find("exit 1"), std::string::npos) << r;
    // A job id containing "../" is refused as well.
    EXPECT_NE(runBackendByHand({"../5", "u", "t", "1", "", in}, "kvemu:" + out).find("exit 1"),
              std::string::npos);
}

}  // namespace
