// The in-process link: drain requests and back-channel replies exchanged
// with libcups on the filter's side, as the filter's link code does it.
// While a link is up, stdout is the printer's data: the checks come after
// finish().
#include "kvemu.h"
#include "test_bytes.h"

#include <cups/sidechannel.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace kvtest;

namespace {

// Writes into stdio's buffer only; the link sees the bytes once readReply flushes stdout.
void send(const Bytes& b) { fwrite(b.data(), 1, b.size(), stdout); }

// What the filter's reply read does: flush, drain, read the back channel.
struct Read {
    // -1 and -2 mark no drain and no read yet; n then takes the result of cupsBackChannelRead,
    // which the tests expect to be -1 when no reply comes and 0 at end of file.
    int sideStatus = -1;
    ssize_t n = -2;
    Bytes bytes;
    double seconds = 0;
};
// Flushes first so the command reaches the link, then asks for a drain over the side channel and
// reads at most max bytes from the back channel; max must stay within buf's 64 bytes. seconds
// covers the flush, the drain and the read.
Read readReply(size_t max, double sideTimeout = 2.0, double backTimeout = 2.0) {
    Read r;
    auto t0 = std::chrono::steady_clock::now();
    fflush(stdout);
    char sc[1024];
    int sclen = sizeof sc;
    r.sideStatus = cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, sc, &sclen, sideTimeout);
    char buf[64] = {0};
    r.n = cupsBackChannelRead(buf, max, backTimeout);
    if (r.n > 0) r.bytes.assign(buf, buf + r.n);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// The big-endian word at bytes 16..19 of a status reply; 0 when the reply is under 20 bytes.
uint32_t mainStatus(const Bytes& b) {
    return b.size() < 20 ? 0 : uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19];
}

TEST(InProcessLink, AcknowledgementAndBusyThenReadyStatus) {
    kvemu::Script s;
    // The first two status polls answer busy (0x4D000101), the third ready (0x4D000001).
    s.busyPolls = 2;
    s.ack = Bytes(12, 0x06);  // longer than the 8 bytes the filter reads
    Read ack1, ack2, st[3];
    ssize_t left = 0;
    Bytes big(656 * 1016, 0x33);
    kvemu::Result r;
    {
        // The link's lifetime ends at the closing brace, before any check runs.
        kvemu::InProcessLink link(s);
        send(card(0x50));
        ack1 = readReply(8);
        char rest[64];
        left = cupsBackChannelRead(rest, sizeof rest, 1.0);
        send(panel("Cyan", 656, 1016, 0, 4, big));  // larger than a pipe holds
        ack2 = readReply(64);
        for (Read& x : st) {
            send(statusRequest());
            x = readReply(40);
        }
        r = link.finish();
    }
    EXPECT_EQ(ack1.sideStatus, CUPS_SC_STATUS_OK);
    EXPECT_EQ(ack1.n, 8);
    EXPECT_EQ(left, 4);  // a reader of 8 leaves the rest in the back channel
    EXPECT_EQ(ack2.n, 12);
    EXPECT_EQ(st[0].n, 40);
    EXPECT_EQ(mainStatus(st[0].bytes), 0x4D000101u);
    EXPECT_EQ(mainStatus(st[1].bytes), 0x4D000101u);
    EXPECT_EQ(mainStatus(st[2].bytes), 0x4D000001u);
    // Bytes 24..27 hold the error word, big-endian, and byte 39 the remain count; the
    // scripted-word test sets both and reads them back.
    EXPECT_EQ(st[2].bytes[39], 10);
    EXPECT_EQ(st[2].bytes[24], 0x45);
    EXPECT_EQ(st[2].bytes[28], 0x57);

    EXPECT_EQ(r.transcript(),
              "FEED type=0\nPANEL name=Cyan side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496\n"
              "STATUS\nSTATUS\nSTATUS\n");
    // Five exchanges: two acknowledgements and three status replies, in order.
    ASSERT_EQ(r.exchanges.size(), 5u);
    EXPECT_EQ(r.exchanges[1].afterCommand, 2u);  // the whole panel was taken before the reply
    EXPECT_EQ(r.exchanges[2].reply, "status busy 40");
    EXPECT_EQ(r.exchanges[4].reply, "status ready 40");
    // The dialogue interleaves command lines with "<- " reply lines; the ack line records all 12
    // bytes sent.
    EXPECT_NE(r.dialogue().find("FEED type=0\n<- ack 12\n"), std::string::npos);
}

// Busy replies that start at a later poll: ready, busy, busy, ready.
TEST(InProcessLink, BusyRepliesFromALaterPoll) {
    kvemu::Script s;
    // busyFrom is the zero-based poll at which the busyPolls busy replies begin.
    s.busyFrom = 1;
    s.busyPolls = 2;
    Read st[4];
    {
        kvemu::InProcessLink link(s);
        for (Read& x : st) {
            send(statusRequest());
            x = readReply(40);
        }
    }
    EXPECT_EQ(mainStatus(st[0].bytes), 0x4D000001u);
    EXPECT_EQ(mainStatus(st[1].bytes), 0x4D000101u);
    EXPECT_EQ(mainStatus(st[2].bytes), 0x4D000101u);
    EXPECT_EQ(mainStatus(st[3].bytes), 0x4D000001u);
}

TEST(InProcessLink, ShortStatusReplyAndScriptedWords) {
    kvemu::Script s;
    s.ready.error = 0x45000012;
    s.ready.remain = 1;
    // A ShortReply at exchange 0, with 20 in its length field, cuts only the first reply; the
    // second has full length.
    s.faults.push_back({kvemu::Fault::ShortReply, 0, "", 0, 20});
    Read a, b;
    {
        kvemu::InProcessLink link(s);
        send(statusRequest());
        a = readReply(40);
        send(statusRequest());
        b = readReply(40);
    }
    EXPECT_EQ(a.n, 20);
    EXPECT_EQ(b.n, 40);
    // 0x45000012 stored big-endian puts its low byte 0x12 last, at byte 27.
    EXPECT_EQ(b.bytes[27], 0x12);
    EXPECT_EQ(b.bytes[39], 1);
}

TEST(InProcessLink, ScriptedFaults) {
    kvemu::Script s;
    // A fault with an at index hits that exchange; at -1 with an after name ties it to a command
    // instead, here reached at exchange 4.
    s.faults = {
        {kvemu::Fault::NoReply, 0},
        {kvemu::Fault::LateReply, 1, "", 400},
        {kvemu::Fault::SideStatus, 2, "", 0, 0, CUPS_SC_STATUS_NOT_IMPLEMENTED},
        {kvemu::Fault::SilentSide, 3},
        {kvemu::Fault::CloseBack, -1, "REVERSE"},
    };
    Read none, lateMissed, late, other, silent, closed;
    kvemu::Result r;
    {
        kvemu::InProcessLink link(s);
        send(card(0x50));
        // Exchange 0: the drain succeeds but no data comes, so the 0.2 s read fails with -1.
        none = readReply(8, 2.0, 0.2);
        send(card(0x50));
        // Exchange 1: the reply is held for 400 ms, so the 0.1 s read misses it and the next read
        // gets it.
        lateMissed = readReply(8, 2.0, 0.1);
        char buf[8];
        auto t0 = std::chrono::steady_clock::now();
        late.n = cupsBackChannelRead(buf, 8, 2.0);  // the late reply arrives
        late.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        send(card(0x52));
        // Exchange 2: the drain reports NOT_IMPLEMENTED, yet the acknowledgement still arrives.
        other = readReply(8);
        send(card(0x52));
        // Exchange 3: the side channel never answers, so the drain times out after 0.3 s and the
        // ack is dropped.
        silent = readReply(8, 0.3, 0.1);
        closed = readReply(8);  // exchange 4: after REVERSE, the back channel closes
        r = link.finish();
    }
    EXPECT_EQ(none.sideStatus, CUPS_SC_STATUS_OK);
    EXPECT_EQ(none.n, -1);
    EXPECT_EQ(lateMissed.n, -1);
    EXPECT_EQ(late.n, 8);
    EXPECT_GT(late.seconds + lateMissed.seconds, 0.3);
    EXPECT_EQ(other.sideStatus, CUPS_SC_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(other.n, 8);
    EXPECT_EQ(silent.sideStatus, CUPS_SC_STATUS_TIMEOUT);
    EXPECT_EQ(closed.sideStatus, CUPS_SC_STATUS_OK);
    EXPECT_EQ(closed.n, 0);  // end of file on the back channel
    // End of file comes at once rather than after the 2 s timeout.
    EXPECT_LT(closed.seconds, 0.5);
    ASSERT_EQ(r.exchanges.size(), 5u);
    EXPECT_EQ(r.exchanges[0].reply, "no reply, dropped ack 8");
    EXPECT_EQ(r.exchanges[1].reply, "late 400 ms ack 8");
    EXPECT_EQ(r.exchanges[3].reply, "side channel silent, dropped ack 8");
    EXPECT_EQ(r.exchanges[4].reply, "back channel closed, dropped ack 8");
    // When each drain came: the reads that waited lie between them.
    EXPECT_GT(r.exchanges[1].seconds - r.exchanges[0].seconds, 0.15);
    EXPECT_GT(r.exchanges[2].seconds - r.exchanges[1].seconds, 0.3);
}

TEST(InProcessLink, ClosedSideChannelFailsTheDrainAtOnce) {
    kvemu::Script s;
    // Closing the side channel at exchange 0 makes the drain fail well before its 5 s timeout, and
    // no reply follows.
    s.faults = {{kvemu::Fault::CloseSide, 0}};
    Read a;
    {
        kvemu::InProcessLink link(s);
        send(statusRequest());
        a = readReply(40, 5.0, 0.1);
    }
    EXPECT_NE(a.sideStatus, CUPS_SC_STATUS_OK);
    EXPECT_LT(a.seconds, 2.0);
    EXPECT_EQ(a.n, -1);
}

TEST(InProcessLink, SnapshotAndRestoredDescriptors) {
    // CUPS uses descriptors 3 and 4 for the back and side channels; the link must leave each open
    // or closed as it found it.
    bool had3 = fcntl(3, F_GETFD) != -1, had4 = fcntl(4, F_GETFD) != -1;
    kvemu::Result mid, end;
    size_t unflushed = 0;
    {
        kvemu::InProcessLink link;
        send(card(0x52));
        unflushed = link.snapshot(false).bytes;  // still in stdio's buffer
        send(card(0x45));
        // The default snapshot flushes first, so both commands decode; no drain was asked for, so
        // there are no exchanges.
        mid = link.snapshot();
        send({0x1B});
        end = link.finish();
        // A second finish() returns the same commands.
        EXPECT_EQ(link.finish().commands.size(), end.commands.size());
    }
    EXPECT_EQ(unflushed, 0u);
    EXPECT_EQ(mid.transcript(), "REVERSE\nOUT\n");
    EXPECT_TRUE(mid.exchanges.empty());
    // The lone ESC left at the end becomes a TRUNCATED line only at finish().
    EXPECT_EQ(end.transcript(), "REVERSE\nOUT\nTRUNCATED name=? have=1\n");
    EXPECT_EQ(fcntl(3, F_GETFD) != -1, had3);
    EXPECT_EQ(fcntl(4, F_GETFD) != -1, had4);
    EXPECT_GE(printf("%s", ""), 0);  // stdout is usable again
}

}  // namespace

namespace {

// Keys are &-separated; each fault= opens a new fault, and the at, delay, after and count that
// follow fill it in. after keeps everything past its first '=', so name=Magenta stays whole; error
// sets both the ready and busy words; ack is hex, two digits per byte.
TEST(Options, UriQueryBuildsTheScript) {
    kvemu::Script s;
    int model = 470;
    size_t raw = 0;
    std::string err;
    ASSERT_TRUE(kvemu::parseOptions(
        "model=471&busy=3&busyfrom=2&error=0x45000001&remain=0&statuslen=20&ack=0601ff"
        "&fault=late&at=1&delay=400&fault=closeback&after=name=Magenta&count=0",
        s, model, raw, &err))
        << err;
    EXPECT_EQ(model, 471);
    EXPECT_EQ(s.busyPolls, 3);
    EXPECT_EQ(s.busyFrom, 2);
    EXPECT_EQ(s.ready.error, 0x45000001u);
    EXPECT_EQ(s.busy.error, 0x45000001u);
    EXPECT_EQ(s.ready.remain, 0);
    EXPECT_EQ(s.statusLength, 20u);
    EXPECT_EQ(s.ack, (Bytes{0x06, 0x01, 0xFF}));
    ASSERT_EQ(s.faults.size(), 2u);
    EXPECT_EQ(s.faults[0].kind, kvemu::Fault::LateReply);
    EXPECT_EQ(s.faults[0].at, 1);
    EXPECT_EQ(s.faults[0].delayMs, 400);
    EXPECT_EQ(s.faults[1].kind, kvemu::Fault::CloseBack);
    EXPECT_EQ(s.faults[1].after, "name=Magenta");
    EXPECT_EQ(s.faults[1].count, 0);

    // Each string is parsed alone into a fresh Script and must be refused.
    for (const char* bad : {"busy=x", "delay=5", "fault=melt", "ack=0g", "colour=1", "busy=-1"}) {
        kvemu::Script t;
        EXPECT_FALSE(kvemu::parseOptions(bad, t, model, raw, &err)) << bad;
    }
}

}  // namespace
