// The status reply and the readiness wait against the emulated printer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "Status/StatusHandler.h"
#include "kvemu.h"
#include "log_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets full buffering on stdout, flushed first so nothing already pending is caught by
// the mode change, and the handler watches this fixture's own cancel flag; TearDown clears the
// pointer because the atomic dies with the fixture.
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fflush(stdout);
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        StatusHandler::s_Cancel = &cancel;
    }
    void TearDown() override { StatusHandler::s_Cancel = nullptr; }

    std::atomic<int> cancel{0};
};

// Every fault-free case expects one request per busy reply plus one for the ready reply, e.g.
// busyPolls 2 gives 3.
size_t StatusRequests(const kvemu::Result& r)
{
    return r.named("STATUS").size();
}

// Words are in the order main, sub, error, warning, remaining buffer, as the field test below
// confirms.
struct WaitCase {
    const char* what;
    int busyPolls;
    kvemu::StatusWords busy;
    kvemu::StatusWords ready;
    std::vector<kvemu::FaultRule> faults;
    bool result;
    size_t requests;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.what;
}

const kvemu::StatusWords READY{0x4D000001, 0, 0x45000000, 0x57000000, 10};

class CheckTest : public StatusTest, public ::testing::WithParamInterface<WaitCase> {};

// Each case runs Check against a scripted emulator and checks its verdict, how many status
// requests it made and how long it took.
TEST_P(CheckTest, Outcome)
{
    const WaitCase& c = GetParam();
    kvemu::Script s;
    s.busyPolls = c.busyPolls;
    s.busy = c.busy;
    s.ready = c.ready;
    s.faults = c.faults;
    bool ok;
    kvemu::Result r;
    auto t0 = std::chrono::steady_clock::now();
    {
        kvemu::InProcessLink link(s);
        StatusHandler status;
        ok = status.Check();
        r = link.finish();
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(StatusRequests(r), c.requests);
    // Any non-status command sent during the wait would make this count exceed the request count.
    EXPECT_EQ(r.commands.size(), c.requests);  // nothing but status requests
    // One second's sleep before every request, the first included.
    EXPECT_GE(took, 0.95 * static_cast<double>(c.requests));
    // With 3 requests the wait must last at least 2.85 s and less than 5 s.
    EXPECT_LT(took, static_cast<double>(c.requests) + 2.0);
}

// The cases with near-busy words and the one with error and warning words still pass at once, so
// Check judges readiness only from the fields it tests. A 20-byte first reply costs one extra
// poll, while a closed channel or a side-status fault fails the wait.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckTest,
    ::testing::Values(
        WaitCase{"ready_at_once", 0, READY, READY, {}, true, 1},
        WaitCase{"busy_4D000A01_buffer_5", 2, {0x4D000A01, 0, 0x45000000, 0x57000000, 5}, READY,
                 {}, true, 3},
        WaitCase{"busy_4D000101", 1, {0x4D000101, 0, 0x45000000, 0x57000000, 10}, READY, {},
                 true, 2},
        WaitCase{"remain_1", 1, {0x4D000001, 0, 0x45000000, 0x57000000, 1}, READY, {}, true, 2},
        WaitCase{"remain_0", 1, {0x12345678, 0, 0x45000000, 0x57000000, 0}, READY, {}, true, 2},
        WaitCase{"near_busy_word_remain_2", 0, READY,
                 {0x4D000A02, 0, 0x45000000, 0x57000000, 2}, {}, true, 1},
        WaitCase{"near_busy_word_high_byte", 0, READY,
                 {0x4C000101, 0, 0x45000000, 0x57000000, 2}, {}, true, 1},
        WaitCase{"error_with_ready_printer", 0, READY,
                 {0x4D000001, 0, 0x45000001, 0x57000001, 10}, {}, true, 1},
        WaitCase{"first_reply_20_bytes", 0, READY, READY,
                 {kvemu::FaultRule(kvemu::Fault::ShortReply, 0, "", 0, 20)}, true, 2},
        WaitCase{"read_fails_mid_wait", 2, {0x4D000101, 0, 0x45000000, 0x57000000, 10}, READY,
                 {kvemu::FaultRule(kvemu::Fault::CloseBack, 1)}, false, 2},
        WaitCase{"side_timeout_first", 0, READY, READY,
                 {kvemu::FaultRule(kvemu::Fault::SideStatus, 0, "", 0, 0, 3)}, false, 1}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.what); });

// With cancel already raised, Check returns true without the one-second sleep and without a single
// byte on the link.
TEST_F(StatusTest, CancelledBeforeTheWait)
{
    cancel = 1;
    bool ok;
    kvemu::Result r;
    auto t0 = std::chrono::steady_clock::now();
    {
        kvemu::InProcessLink link;
        StatusHandler status;
        ok = status.Check();
        r = link.finish();
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(ok);
    EXPECT_LT(took, 0.5);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_TRUE(r.exchanges.empty());
}

// A cancel raised while the printer is busy ends the wait at the next pass.
TEST_F(StatusTest, CancelDuringABusyWait)
{
    kvemu::Script s;
    s.busyPolls = 1000;
    // The second request's reply is held back by 300, widening the window in which the raiser
    // fires.
    s.faults.push_back(kvemu::FaultRule(kvemu::Fault::LateReply, 1, "", 300));
    bool ok;
    kvemu::Result r;
    {
        kvemu::InProcessLink link(s);
        StatusHandler status;
        // The thread captures a plain pointer to the flag rather than the fixture.
        std::atomic<int>* flag = &cancel;
        // Raised during the second pass; its reply comes late, for margin.
        std::thread raiser([flag] {
            // At 1600 ms the first pass (about one second) is over and the second is still
            // running, so exactly two requests are expected.
            std::this_thread::sleep_for(std::chrono::milliseconds(1600));
            *flag = 1;
        });
        ok = status.Check();
        // Joined before the link ends; a joinable std::thread destroyed at scope exit would
        // terminate the process.
        raiser.join();
        r = link.finish();
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(StatusRequests(r), 2u);
}

TEST_F(StatusTest, GetStatusFieldsAndLogLines)
{
    kvemu::Script s;
    s.ready = {0x4D000001, 0x0000ABCD, 0x45000007, 0x57000000, 1};
    LogCapture log;
    bool ok;
    StatusHandler status;
    {
        kvemu::InProcessLink link(s);
        ok = status.GetStatus();
        link.finish();
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(status.MainStatus(), 0x4D000001u);
    EXPECT_EQ(status.SubStatus(), 0x0000ABCDu);
    EXPECT_EQ(status.ErrorStatus(), 0x45000007u);
    EXPECT_EQ(status.WarningStatus(), 0x57000000u);
    EXPECT_EQ(status.RemainBuf(), 1);
    EXPECT_TRUE(status.HasError());
    EXPECT_FALSE(status.HasWarning());
    // Remaining buffer 1 is not enough, and error word 0x45000007 differs from the clean
    // 0x45000000, so HasError holds.
    EXPECT_FALSE(status.IsBufEnough());
    // Words are logged in lowercase hex padded to eight digits.
    EXPECT_EQ(log.Messages(),
              (Lines{"Get status", "Main status: 0x4d000001, SubStatus: 0x0000abcd, Remain buf: 1",
                     "Error status: 0x45000007, Warning: 0x57000000"}));
    EXPECT_TRUE(log.AllDebug());

    // The reply buffer is 40 bytes, and operator[] clamps its index: -1 yields byte 0, while 40
    // and 1000 yield byte 39.
    EXPECT_EQ(status.GetLen(), 40);
    EXPECT_EQ(status.Data(), static_cast<unsigned char*>(status));
    EXPECT_EQ(&status[-1], status.Data());
    EXPECT_EQ(&status[40], status.Data() + 39);
    EXPECT_EQ(&status[1000], status.Data() + 39);
    // Byte 16 holds 0x4D, the high byte of the main word, so the words are stored most significant
    // byte first starting at offset 16.
    EXPECT_EQ(status[16], 0x4D);
}

// A short reply keeps the bytes of the earlier one behind it; a failed read
// keeps the last good reply.
TEST_F(StatusTest, ShortAndFailedRepliesKeepEarlierBytes)
{
    kvemu::Script s;
    s.ready = {0x4D000001, 0x01020304, 0x45000001, 0x57000002, 9};
    // The second reply is cut to 22 bytes, and the third read finds the channel closed.
    s.faults.push_back(kvemu::FaultRule(kvemu::Fault::ShortReply, 1, "", 0, 22));
    s.faults.push_back(kvemu::FaultRule(kvemu::Fault::CloseBack, 2));
    bool first, second, third;
    StatusHandler status;
    unsigned int subAfterShort;
    {
        kvemu::InProcessLink link(s);
        first = status.GetStatus();
        // Bytes 20 to 23 hold the sub word, high byte first.
        status[20] = 0xAA;  // overwritten by the short reply
        status[23] = 0xBB;  // beyond it: kept
        second = status.GetStatus();
        subAfterShort = status.SubStatus();
        third = status.GetStatus();
        link.finish();
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(third);
    // The 22-byte reply rewrote bytes 0 to 21, restoring 0x01 at byte 20, but left 0xBB at byte
    // 23, giving 0x010203BB.
    EXPECT_EQ(subAfterShort, 0x010203BBu);
    EXPECT_EQ(status.SubStatus(), 0x010203BBu);
    EXPECT_EQ(status.RemainBuf(), 9);
    // The failed third read changes no field, so the second reply's words remain.
    EXPECT_EQ(status.ErrorStatus(), 0x45000001u);
}

}  // namespace
