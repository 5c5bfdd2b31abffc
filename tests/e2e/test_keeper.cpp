// The private scheduler's keeper: however the test process ends, the
// scheduler stops and the log folder lent to its user comes back as it was.
#include <gtest/gtest.h>

#include "PrivateCups.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace kve2e;

namespace {

namespace fs = std::filesystem;

// Waits until the condition holds; false when it has not within `seconds`.
bool WaitFor(const std::function<bool()>& condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Owner {
    bool exists = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};
Owner OwnerOf(const std::string& path)
{
    Owner o;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return o;
    o.exists = true;
    o.uid = st.st_uid;
    o.gid = st.st_gid;
    o.mode = st.st_mode & 07777;
    return o;
}

// A test process that starts the scheduler, lending `folder`, and is then
// killed: its pid and the scheduler's come back through a pipe.
struct Started {
    pid_t test = -1;
    pid_t scheduler = -1;
    std::string error;
};
Started StartAndWait(const std::string& folder)
{
    Started s;
    int fds[2];
    if (pipe(fds) != 0) {
        s.error = "pipe";
        return s;
    }
    fflush(nullptr);
    s.test = fork();
    if (s.test == 0) {
        close(fds[0]);
        PrivateCups cups;
        std::string err;
        pid_t pid = cups.Start(KV_FILTER, KVEMU_BACKEND, folder, &err) ? cups.SchedulerPid() : -1;
        if (pid < 0) fprintf(stderr, "%s\n", err.c_str());
        (void)!write(fds[1], &pid, sizeof pid);
        for (;;) pause();
    }
    close(fds[1]);
    if (s.test < 0 || read(fds[0], &s.scheduler, sizeof s.scheduler) != sizeof s.scheduler || s.scheduler <= 0)
        s.error = "the scheduler did not start";
    close(fds[0]);
    return s;
}

class Keeper : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kvkeeper-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        folder_ = dir_ + "/log";
        const passwd* lp = getpwnam("lp");
        ASSERT_NE(lp, nullptr);
        lp_ = lp->pw_uid;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts the scheduler in a test process, checks the lending, kills the
    // test process, and waits for the keeper to have stopped the scheduler.
    void KillTheTestProcess()
    {
        Started s = StartAndWait(folder_);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(OwnerOf(folder_).uid, lp_) << "the folder was not lent to lp";
        kill(s.test, SIGKILL);
        waitpid(s.test, nullptr, 0);
        EXPECT_TRUE(WaitFor([&] { return kill(s.scheduler, 0) != 0; }, 30)) << "cupsd outlived the test process";
    }

    std::string dir_, folder_;
    uid_t lp_ = 0;
};

TEST_F(Keeper, GivesAFolderThatWasThereBackAsItWas)
{
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0710), 0);
    const std::string log = folder_ + "/cp.log";
    std::ofstream(log) << "root's log\n";
    const Owner before = OwnerOf(folder_), logBefore = OwnerOf(log);

    KillTheTestProcess();

    // The keeper gives the folder back after the scheduler has stopped.
    EXPECT_TRUE(WaitFor([&] { return OwnerOf(folder_).uid == before.uid; }, 30)) << "the folder stayed lp's";
    const Owner after = OwnerOf(folder_), logAfter = OwnerOf(log);
    EXPECT_TRUE(after.exists);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(logAfter.uid, logBefore.uid);
    EXPECT_EQ(logAfter.gid, logBefore.gid);
}

TEST_F(Keeper, RemovesAFolderThatWasNotThere)
{
    KillTheTestProcess();
    EXPECT_TRUE(WaitFor([&] { return !OwnerOf(folder_).exists; }, 30)) << folder_ << " is left behind";
}

TEST_F(Keeper, LeavesALinkAlone)
{
    ASSERT_EQ(symlink(dir_.c_str(), folder_.c_str()), 0);
    PrivateCups cups;
    std::string err;
    EXPECT_FALSE(cups.Start(KV_FILTER, KVEMU_BACKEND, folder_, &err));
    EXPECT_NE(err.find("is not a folder"), std::string::npos) << err;
    EXPECT_EQ(OwnerOf(dir_).uid, 0u);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (geteuid() != 0) {
        printf("The keeper starts a CUPS scheduler: run it as root.\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
