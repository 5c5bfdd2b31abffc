// Missing back and side channels (the filter started by hand): the status
// wait must fail at once instead of spinning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>

#include "Status/StatusHandler.h"
#include "common.h"
#include "log_capture.h"
#include "stdout_capture.h"

namespace {

bool IsDevNull(int fd)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev &&
           S_ISCHR(a.st_mode);
}

// Both channels missing, or only the back channel while a side channel
// confirms the drain (the case where the library's read spins for ever).
struct MissingCase {
    const char* what;
    bool sideAnswers;
    std::vector<std::string> lines;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.what;
}

class ChannelGuardWait : public ::testing::TestWithParam<MissingCase> {};

TEST_P(ChannelGuardWait, StatusWaitFailsAtOnce)
{
    const MissingCase& c = GetParam();
    signal(SIGPIPE, SIG_IGN);
    LogCapture log;
    std::atomic<int> cancel{0};
    StatusHandler::s_Cancel = &cancel;
    int out[2], sc[2] = {-1, -1};
    ASSERT_TRUE(pipe(out) == 0 && HighPair(out));
    if (c.sideAnswers) {
        ASSERT_TRUE(socketpair(AF_UNIX, SOCK_STREAM, 0, sc) == 0 && HighPair(sc));
        const unsigned char drainOk[4] = {0x02, 0x01, 0x00, 0x00};
        ASSERT_EQ(write(sc[1], drainOk, sizeof drainOk), 4);
    }

    bool guarded, checked;
    bool nullBack, nullSide;
    std::chrono::duration<double> took{};
    {
        FdSwap back(3, -1), side(4, sc[0]);
        guarded = GuardChannelDescriptors();
        nullBack = IsDevNull(3);
        nullSide = IsDevNull(4);
        alarm(20);  // a spinning read kills the test instead of hanging it
        StatusHandler status;
        StdoutTo to(out[1], _IOFBF);
        auto t0 = std::chrono::steady_clock::now();
        checked = status.Check();
        took = std::chrono::steady_clock::now() - t0;
        alarm(0);
    }
    close(out[1]);
    unsigned char req[16];
    ssize_t n = read(out[0], req, sizeof req);
    close(out[0]);
    for (int fd : sc)
        if (fd >= 0)
            close(fd);

    EXPECT_TRUE(guarded);
    EXPECT_TRUE(nullBack);
    EXPECT_EQ(nullSide, !c.sideAnswers);
    EXPECT_FALSE(checked);
    EXPECT_LT(took.count(), 3.0);
    ASSERT_EQ(n, 8);  // the status request went out before the read failed
    EXPECT_EQ(req[0], 0x1C);
    EXPECT_EQ(log.Messages(), c.lines);
    EXPECT_TRUE(log.AllDebug());
}

INSTANTIATE_TEST_SUITE_P(
    Missing, ChannelGuardWait,
    ::testing::Values(MissingCase{"both", false, {"Get status", "cupsSideChannelDoRequest timeout"}},
                      MissingCase{"back",
                                  true,
                                  {"Get status", "Receive data failed (cupsBackChannelRead failed)"}}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.what); });

TEST(ChannelGuard, OpenDescriptorsAreLeftAlone)
{
    int p[2];
    ASSERT_TRUE(pipe(p) == 0 && HighPair(p));
    struct stat before, after;
    {
        FdSwap back(3, p[0]), side(4, p[1]);
        ASSERT_EQ(fstat(3, &before), 0);
        EXPECT_TRUE(GuardChannelDescriptors());
        ASSERT_EQ(fstat(3, &after), 0);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_FALSE(IsDevNull(4));
    }
    {
        // Only the side channel missing, and a lower descriptor free too.
        FdSwap back(3, p[0]), side(4, -1), in(0, -1);
        EXPECT_TRUE(GuardChannelDescriptors());
        EXPECT_TRUE(IsDevNull(4));
        EXPECT_EQ(fcntl(0, F_GETFD), -1);  // the spare descriptor was closed again
        EXPECT_FALSE(IsDevNull(3));
    }
    close(p[0]);
    close(p[1]);
}

}  // namespace
