// The printer link against the emulated printer: acknowledgements, the
// drain request and the back-channel read, through the real CUPS calls.
// While a link is up, standard output is the printer's data: checks come
// after finish().
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "Command/CmdHandler.h"
#include "kvemu.h"
#include "log_capture.h"
#include "stdout_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// Fixture for every link test, including the parameterised read cases.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Output still pending in stdout goes out now, before any link exists, so it cannot land
        // in a link's transcript. Full buffering then keeps later command bytes in the stdio
        // buffer until something flushes them, which lets the tests tell whether a call flushed.
        fflush(stdout);
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
};

// Collects the reply string the emulator sent for each side-channel exchange, in order.
std::vector<std::string> Replies(const kvemu::Result& r)
{
    std::vector<std::string> out;
    for (const kvemu::Exchange& e : r.exchanges)
        out.push_back(e.reply);
    return out;
}

// With ack false nothing is flushed and the side channel is not asked;
// with ack true one drain exchange follows the command.
TEST_F(LinkTest, AcknowledgementReadOnlyWhenAsked)
{
    kvemu::Result before, after;
    bool quiet, asked;
    {
        kvemu::InProcessLink link;
        quiet = wrOutCard(false);
        // The snapshot comes before the acknowledged call, so 0 bytes and no exchanges show that
        // wrOutCard(false) neither flushed its command nor asked the side channel.
        before = link.snapshot(false);
        asked = wrOutCard(true);
        after = link.finish();
    }
    EXPECT_TRUE(quiet);
    EXPECT_TRUE(asked);
    EXPECT_EQ(before.bytes, 0u);
    EXPECT_TRUE(before.exchanges.empty());
    // By the time the link finishes, both commands have arrived, but only the acknowledged call
    // produced an exchange.
    EXPECT_EQ(after.transcript(), "OUT\nOUT\n");
    EXPECT_EQ(Replies(after), (std::vector<std::string>{"ack 8"}));
    EXPECT_TRUE(after.otherSideRequests.empty());
}

// Every wrapper sends its sender's command; with ack it reads one reply.
TEST_F(LinkTest, EveryWrapperSendsThenReadsOneAck)
{
    // Panel data for wrColor; its 6 bytes appear as bytes=6 in the expected transcript line.
    static const unsigned char panel[6] = {1, 2, 3, 4, 5, 6};
    // call runs the wrapper with the given ack flag, and line is the transcript line the emulator
    // records for its command.
    struct Case {
        std::function<bool(bool)> call;
        const char* line;
    };
    const Case cases[] = {
        {[](bool a) { return wrFeedCard(a, SEND_CARD_DEFAULT); }, "FEED type=0"},
        {[](bool a) { return wrSetYMC(1, 2, 656, 1016, DPI_MODE_Y2, a); },
         "SETYMC x=1 y=2 w=656 h=1016 dpi=2"},
        {[](bool a) { return wrSetK(10, 20, 640, 1016, DPI_MODE_Y4, a); },
         "SETK x=10 y=20 w=640 h=1016 dpi=4"},
        {[](bool a) { return wrSetO(0, 0, 656, 1016, DPI_MODE_BASE, a); },
         "SETO x=0 y=0 w=656 h=1016 dpi=1"},
        {[](bool a) {
             return wrColor("Black", 3, 2, 7, RBN_K_ONLY, panel, sizeof panel, a,
                            PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
         },
         "PANEL name=Black side=0 w=3 h=2 rbn=10 ptype=0 top=7 bytes=6"},
        {[](bool a) { return wrReverseCard(a); }, "REVERSE"},
        {[](bool a) { return wrOutCard(a); }, "OUT"},
        {[](bool a) { return wrTransfer(a); }, "TRANSFER"},
        {[](bool a) { return wrCardType(CARD_TYPE_DEFAULT, 1, a); }, "CARDTYPE type=0 mode=1"},
        {[](bool a) { return wrRWEnter(a); }, "RWENTER"},
        {[](bool a) { return wrRWLeave(a); }, "RWLEAVE"},
    };
    // Each case runs twice, once without ack and once with it, each time on a fresh link, so the
    // transcript and the exchange count belong to that single call.
    for (const Case& c : cases) {
        for (bool ack : {false, true}) {
            bool ok;
            kvemu::Result r;
            {
                kvemu::InProcessLink link;
                ok = c.call(ack);
                r = link.finish();
            }
            EXPECT_TRUE(ok) << c.line << " ack " << ack;
            EXPECT_EQ(r.transcript(), std::string(c.line) + "\n") << "ack " << ack;
            EXPECT_EQ(r.exchanges.size(), ack ? 1u : 0u) << c.line;
        }
    }
}

// The text commands are never acknowledged.
TEST_F(LinkTest, TextCommandsAreNotAcknowledged)
{
    // 82296 bytes of 0xA5, sent once as image data and once as erase data; the transcript records
    // the size for both.
    Bytes image(82296, 0xA5);
    bool ok;
    kvemu::Result r;
    {
        // These text commands run against the emulated RW model.
        kvemu::InProcessLink link(kvemu::Script(), kvemu::MODEL_G470RW);
        // The && chain stops at the first failing call, so ok is true only if all twelve calls
        // returned true.
        ok = wRWCardType(RW_CARD_RBLACK) && wRWCardInput(RW_INPUT_M) &&
             wRWCardOutput(RW_OUTPUT_A) && wRWPrintTemperature(12) && wRWContrast(12) &&
             wRWPrintSpeed(3) && wRWErasingTemperature(20) && wRWSerialStart() &&
             wRWSetCardSurface() && wRWImageData(image.data(), static_cast<int>(image.size())) &&
             wRWEraseImageData(image.data(), static_cast<int>(image.size())) && wRWCardOut();
        r = link.finish();
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.transcript(),
              "RWCARDTYPE type=rblack\nRWINPUT input=M\nRWOUTPUT output=a\n"
              "RWPRINTTEMP value=12\nRWCONTRAST value=12\nRWSPEED value=3\n"
              "RWERASETEMP value=20\nRWSERIALSTART\nRWSURFACE\nRWIMAGE bytes=82296\n"
              "RWERASE bytes=82296\nRWCARDOUT\n");
    // No call in the chain asks the side channel.
    EXPECT_TRUE(r.exchanges.empty());
}

// A reply longer than 8 bytes: the acknowledgement takes 8 and the rest is
// the start of the next acknowledgement. A status request first drops what
// is left, so that the status words are those of its own reply.
TEST_F(LinkTest, AckLeavesTheRestForTheNextAckButNotForTheStatus)
{
    kvemu::Script s;
    // Each acknowledgement reply is 12 bytes, 4 more than one acknowledgement read takes.
    s.ack = {0x06, 1, 2, 3, 4, 5, 6, 7, 0xA8, 0xA9, 0xAA, 0xAB};
    bool acked, sent, second, got;
    unsigned char ack[8] = {0};
    unsigned long ackLen = sizeof ack;
    unsigned char buf[40] = {0};
    unsigned long len = sizeof buf;
    LogCapture log;
    {
        kvemu::InProcessLink link(s);
        // The emulator replies twice, 24 bytes in all. wrTransfer(true) consumes bytes 0 to 7 of
        // the first reply, and wTransfer only sends.
        acked = wrTransfer(true);
        sent = wTransfer();
        // This read takes the 4 bytes left from the first reply and the first 4 of the second, so
        // 16 of the 24 bytes are used and 8 remain.
        second = recvData(ack, ackLen);
        // Those 8 remaining bytes are the ones logged as dropped, so the 40 status bytes come only
        // from the status request's own reply.
        got = getStatus(buf, len);
        link.finish();
    }
    EXPECT_TRUE(acked);
    EXPECT_TRUE(sent);
    ASSERT_TRUE(second);
    EXPECT_EQ(Bytes(ack, ack + 8), (Bytes{0xA8, 0xA9, 0xAA, 0xAB, 0x06, 1, 2, 3}));
    ASSERT_TRUE(got);
    EXPECT_EQ(len, 40u);
    // These checks of bytes 16 to 19 and of byte 39 would fail if any leftover acknowledgement
    // byte shifted the status reply.
    EXPECT_EQ(Bytes(buf + 16, buf + 20), (Bytes{0x4D, 0x00, 0x00, 0x01}));
    EXPECT_EQ(buf[39], 10);
    const Lines messages = log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Dropped 8 bytes of earlier replies before the status request"),
              1);
}

// The reply read in its variants: what it returns, how much it read, and
// the lines it logs.
struct ReadCase {
    const char* what;
    // The one fault the emulator applies in this case.
    kvemu::FaultRule fault;
    // The reply the emulator sends after the command.
    Bytes ack;
    // The value recvData is expected to return.
    bool ok;
    unsigned long len;  // after the read; 8 when unchanged
    // Log lines expected after the sender's own line.
    Lines lines;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.what;
}

// Parameterised on ReadCase, reusing the stdout setup of LinkTest.
class RecvDataTest : public LinkTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecvDataTest, Outcome)
{
    const ReadCase& c = GetParam();
    kvemu::Script s;
    s.ack = c.ack;
    s.faults.push_back(c.fault);
    LogCapture log;
    bool ok;
    unsigned char buf[64];
    // 0xEE marks every byte recvData did not write.
    memset(buf, 0xEE, sizeof buf);
    // Asks for 8 bytes; recvData sets len to the count it actually read, for example 3 in the
    // short-reply case.
    unsigned long len = 8;
    kvemu::Result r;
    auto t0 = std::chrono::steady_clock::now();
    {
        kvemu::InProcessLink link(s);
        wOutCard();
        ok = recvData(buf, len);
        r = link.finish();
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(len, c.len);
    if (c.ok) {
        // Only the first len bytes are compared, so a short read is checked against the start of
        // the reply.
        EXPECT_EQ(Bytes(buf, buf + len), Bytes(c.ack.begin(), c.ack.begin() + long(len)));
    }
    EXPECT_EQ(r.transcript(), "OUT\n");  // flushed before the drain request
    Lines expected{"Send out card command"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(log.Messages(), expected);
    EXPECT_TRUE(log.AllDebug());
    // No case may fall into the long wait, which takes about 15 seconds.
    EXPECT_LT(took, 5.0);
}

// An 8-byte reply, exactly the amount one acknowledgement read takes.
const Bytes ACK = {0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
const int SC_TIMEOUT = 3;          // CUPS_SC_STATUS_TIMEOUT
const int SC_NOT_IMPLEMENTED = 7;  // CUPS_SC_STATUS_NOT_IMPLEMENTED

// A side-channel timeout and a closed side channel both fail the read with the same logged line.
// Any other side status, 7 here, still goes on to the read and succeeds with two lines logged. A
// short reply succeeds with len cut to 3, and a late reply is still read in full.
INSTANTIATE_TEST_SUITE_P(
    Variants, RecvDataTest,
    ::testing::Values(
        ReadCase{"drain_ok", kvemu::FaultRule(), ACK, true, 8, {}},
        ReadCase{"short_reply", kvemu::FaultRule(kvemu::Fault::ShortReply, 0, "", 0, 3), ACK,
                 true, 3, {}},
        ReadCase{"late_reply", kvemu::FaultRule(kvemu::Fault::LateReply, 0, "", 400), ACK, true,
                 8, {}},
        ReadCase{"side_timeout",
                 kvemu::FaultRule(kvemu::Fault::SideStatus, 0, "", 0, 0, SC_TIMEOUT), ACK, false,
                 8, {"cupsSideChannelDoRequest timeout"}},
        ReadCase{"side_closed", kvemu::FaultRule(kvemu::Fault::CloseSide), ACK, false, 8,
                 {"cupsSideChannelDoRequest timeout"}},
        ReadCase{"side_other_status",
                 kvemu::FaultRule(kvemu::Fault::SideStatus, 0, "", 0, 0, SC_NOT_IMPLEMENTED), ACK,
                 true, 8,
                 {"cupsSideChannelDoRequest result: 7", "data is available, code is 1!"}},
        ReadCase{"back_closed", kvemu::FaultRule(kvemu::Fault::CloseBack), ACK, false, 8,
                 {"Receive data failed (cupsBackChannelRead failed)"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.what); });

// The suite's one real time-out: the drain is not confirmed and no reply
// comes, so the wait before the read gives up after 15 seconds.
TEST_F(LinkTest, WaitForReplyTimesOut)
{
    kvemu::Script s;
    s.ack.clear();  // the printer writes nothing
    // Status 7 leaves the drain unconfirmed, so recvData waits on the back channel, where nothing
    // arrives.
    s.faults.push_back(kvemu::FaultRule(kvemu::Fault::SideStatus, 0, "", 0, 0, SC_NOT_IMPLEMENTED));
    LogCapture log;
    unsigned char buf[64];
    unsigned long len = 8;
    bool ok;
    auto t0 = std::chrono::steady_clock::now();
    {
        kvemu::InProcessLink link(s);
        ok = recvData(buf, len);
        link.finish();
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(ok);
    EXPECT_EQ(len, 8u);
    // The bounds sit around the 15-second wait, with slack for scheduling.
    EXPECT_GE(took, 14.5);
    EXPECT_LT(took, 20.0);
    EXPECT_EQ(log.Messages(), (Lines{"cupsSideChannelDoRequest result: 7", "Select time out!"}));
    EXPECT_TRUE(log.AllDebug());
}

// The drain is not confirmed and the back channel is not open at all: the
// wait before the read fails at once.
TEST_F(LinkTest, SelectFailureFailsTheRead)
{
    // The side channel is a socket pair whose far end already holds the reply recvData will read.
    int sc[2];
    ASSERT_TRUE(socketpair(AF_UNIX, SOCK_STREAM, 0, sc) == 0 && HighPair(sc));
    const unsigned char notImplemented[4] = {0x02, 0x07, 0x00, 0x00};  // drain, status 7
    ASSERT_EQ(write(sc[1], notImplemented, sizeof notImplemented), 4);
    LogCapture log;
    unsigned char buf[64];
    unsigned long len = 8;
    bool ok;
    auto t0 = std::chrono::steady_clock::now();
    {
        // Descriptor 3 has no open file here, while descriptor 4 is the prepared socket.
        FdSwap back(3, -1), side(4, sc[0]);
        ok = recvData(buf, len);
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(sc[0]);
    close(sc[1]);
    EXPECT_FALSE(ok);
    EXPECT_EQ(len, 8u);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(log.Messages(), (Lines{"cupsSideChannelDoRequest result: 7", "Fail to select!"}));
    EXPECT_TRUE(log.AllDebug());
}

// A null buffer: false, before the flush and without a line.
TEST_F(LinkTest, NullBufferReadsNothing)
{
    LogCapture log;
    unsigned long len = 8;
    bool ok;
    kvemu::Result r;
    {
        kvemu::InProcessLink link;
        wOutCard();
        ok = recvData(nullptr, len);
        // The snapshot is taken before finish, so 0 bytes and no exchanges show that the out-card
        // command was still unflushed and the side channel was not asked.
        r = link.snapshot(false);
        link.finish();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_TRUE(r.exchanges.empty());
    EXPECT_EQ(log.Messages(), (Lines{"Send out card command"}));
    EXPECT_TRUE(log.AllDebug());
}

// A failed acknowledgement fails the wrapper although the command went out.
TEST_F(LinkTest, FailedAckFailsTheWrapper)
{
    kvemu::Script s;
    // A closed back channel makes the acknowledgement read fail.
    s.faults.push_back(kvemu::FaultRule(kvemu::Fault::CloseBack));
    bool ok;
    kvemu::Result r;
    {
        kvemu::InProcessLink link(s);
        ok = wrFeedCard(true, SEND_CARD_DEFAULT);
        r = link.finish();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.transcript(), "FEED type=0\n");
}

// The senders' log lines, byte for byte.
TEST_F(LinkTest, SenderLogLines)
{
    LogCapture log;
    static const unsigned char data[4] = {0};
    {
        kvemu::InProcessLink link;
        wFeedCard(SEND_CARD_DEFAULT);
        wSetYMC(1, 2, 3, 4, DPI_MODE_Y2);
        wSetK(10, 20, 640, 1016, DPI_MODE_Y4);
        wSetO(0, 0, 656, 1016, DPI_MODE_BASE);
        wColor("Cyan", 656, 2, 5, RBN_YMCKO, data, sizeof data, PRINT_TYPE_DEFAULT,
               PRINT_SIDE_DEFAULT);
        wReverseCard();
        wOutCard();
        wTransfer();
        wCardType(CARD_TYPE_DEFAULT, 1);
        wRWCardType(RW_CARD_MBLACK);
        wRWCardInput(RW_INPUT_F);
        wRWCardOutput(RW_OUTPUT_M);
        wRWPrintTemperature(1);
        wRWContrast(1);
        wRWPrintSpeed(1);
        wRWErasingTemperature(1);
        wRWSerialStart();
        wRWSetCardSurface();
        // Size 0 is passed to both image senders.
        wRWImageData(data, 0);
        wRWEraseImageData(data, 0);
        wRWCardOut();
        wRWEnter();
        wRWLeave();
        link.finish();
    }
    // The colour line includes the data pointer, so it is built at run time with %p. The run of
    // spaces inside the literal is part of the logged text and must be kept.
    char colour[256];
    snprintf(colour, sizeof colour,
             "Send Cyan color command, width:656, height:2, top:5, rbnType:4,             "
             "colorData:%p, sizeofData:4, printType:0, sideType:0",
             static_cast<const void*>(data));
    // Each sender logs one line, in call order, and nothing else is logged around them.
    EXPECT_EQ(log.Messages(),
              (Lines{"Send feed card command, card type:0",
                     "Send set ymc command, x:1, y:2, width:3, height:4, mode:2",
                     "Send set k command, x:10, y:20, width:640, height:1016, mode:4",
                     "Send set O command, x:0, y:0, width:656, height:1016, mode:1",
                     colour,
                     "Send reverse card command",
                     "Send out card command",
                     "Send transfer card command",
                     "Send card type command, type:0, mode:1",
                     "Send RW card type command",
                     "Send RW card input command",
                     "Send RW card output command",
                     "Send RW print temperature command",
                     "Send RW Contrast command",
                     "Send RW print speed command",
                     "Send RW erasing temperature command",
                     "Send RW serial start command",
                     "Send RW set card surface command",
                     "Send RW image data command",
                     "Send RW erase image data command",
                     "Send RW card out command",
                     "Send RW enter command",
                     "Send RW leave command"}));
    // Every sender line is logged at debug level.
    EXPECT_TRUE(log.AllDebug());
}

}  // namespace
