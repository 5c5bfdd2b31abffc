// Writing commands to standard output: pieces, buffering and short writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "log_capture.h"
#include "stdout_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + 3);
    return b;
}

// Everything waiting on a non-blocking descriptor, one entry per read.
std::vector<Bytes> ReadAll(int fd)
{
    std::vector<Bytes> out;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.emplace_back(buf, buf + n);
    }
    return out;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class SendTest : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

// A packet socket under unbuffered standard output shows every write the
// link makes as one packet.
TEST_F(SendTest, DataGoesOutInPiecesOf4096)
{
    struct Case {
        int size;
        std::vector<size_t> pieces;
    };
    const Case cases[] = {
        {0, {}}, {1, {1}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}}};
    const Bytes head = {0x1B, 'D', 'b', ';', 'k', ';', '2', ';', 0x0D};
    for (const Case& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        Bytes data = Pattern(static_cast<size_t>(c.size));
        bool ok;
        {
            StdoutTo out(sv[0], _IONBF);
            ok = wRWImageData(data.data(), c.size);
        }
        close(sv[0]);
        std::vector<Bytes> packets = ReadAll(sv[1]);
        close(sv[1]);
        EXPECT_TRUE(ok) << c.size;
        ASSERT_EQ(packets.size(), c.pieces.size() + 1) << c.size;
        EXPECT_EQ(packets[0], head);
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(packets[i + 1].size(), c.pieces[i]) << c.size << " piece " << i;
        packets.erase(packets.begin());
        EXPECT_EQ(Join(packets), data) << c.size;
    }
}

TEST_F(SendTest, PanelHeaderThenDataOnAPipe)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Bytes data = Pattern(10000);
    bool ok;
    {
        StdoutTo out(p[1], _IOFBF);
        ok = wColor("Yellow", 100, 100, 5, RBN_YMCKO, data.data(), data.size(),
                    PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
    }
    close(p[1]);
    Bytes all = Join(ReadAll(p[0]));
    close(p[0]);
    ASSERT_TRUE(ok);
    Cmd head = kvplMakeSendYMCHead("Yellow", 100, 100, 10000, 5, RBN_YMCKO, PRINT_TYPE_DEFAULT,
                                   PRINT_SIDE_DEFAULT);
    Bytes expected(head.Data(), head.Data() + head.GetLen());
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(all, expected);
}

// Commands stay in the C library's buffer: a send never flushes.
TEST_F(SendTest, SendersDoNotFlush)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::vector<Bytes> before, after;
    bool ok;
    {
        StdoutTo out(p[1], _IOFBF);
        ok = wrOutCard(false) && wrFeedCard(false, SEND_CARD_DEFAULT) && wRWSerialStart();
        before = ReadAll(p[0]);
        fflush(stdout);
        after = ReadAll(p[0]);
    }
    close(p[1]);
    close(p[0]);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(before.empty());
    Bytes expected = {0x1B, 0x45, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0x1B, 0x50, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0x1B, 'S',  's', 0x0D};
    EXPECT_EQ(Join(after), expected);
}

// The fixed commands the senders lay out themselves.
TEST_F(SendTest, FixedCommandBytes)
{
    struct Case {
        const char* what;
        bool (*send)();
        Bytes expected;
        bool ok = true;
    };
    const Case cases[] = {
        {"serial start", wRWSerialStart, {0x1B, 0x53, 0x73, 0x0D}},
        {"card surface", wRWSetCardSurface, {0x1B, 0x53, 0x72, 0x0D}},
        {"card out", wRWCardOut, {0x1B, 0x53, 0x65, 0x0D}},
        {"enter", wRWEnter, {0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"leave", wRWLeave, {0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"erase data, empty", [] { return wRWEraseImageData(nullptr, 0); },
         {0x1B, 0x44, 0x62, 0x3B, 0x6F, 0x3B, 0x32, 0x3B, 0x0D}},
        {"image data, null pointer", [] { return wRWImageData(nullptr, 5); },
         {0x1B, 0x44, 0x62, 0x3B, 0x6B, 0x3B, 0x32, 0x3B, 0x0D}, false},
        {"erase data, null pointer", [] { return wRWEraseImageData(nullptr, 5); },
         {0x1B, 0x44, 0x62, 0x3B, 0x6F, 0x3B, 0x32, 0x3B, 0x0D}, false},
        {"transfer ack off", [] { return wrTransfer(false); },
         {0x1B, 0x54, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        bool ok;
        {
            StdoutTo out(p[1], _IOFBF);
            ok = c.send();
        }
        close(p[1]);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(Join(ReadAll(p[0])), c.expected) << c.what;
        close(p[0]);
    }
}

// A pipe without room: the piece that does not fit fails the send, and
// nothing after it is written.
TEST_F(SendTest, ShortWriteStopsTheSend)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    ASSERT_GE(fcntl(p[1], F_SETPIPE_SZ, 8192), 8192);
    ASSERT_EQ(fcntl(p[1], F_GETPIPE_SZ), 8192);
    Bytes data = Pattern(10000);
    bool ok;
    LogCapture log;
    {
        StdoutTo out(p[1], _IONBF);
        ok = wRWImageData(data.data(), static_cast<int>(data.size()));
    }
    Bytes got = Join(ReadAll(p[0]));
    EXPECT_FALSE(ok);
    // Header and first piece fit; the second piece does not.
    ASSERT_EQ(got.size(), 9u + 4096u);
    EXPECT_EQ(Bytes(got.begin() + 9, got.end()), Bytes(data.begin(), data.begin() + 4096));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Send RW image data command",
                                                        "Send data failed, write: 4096, written: 0)"}));
    EXPECT_TRUE(log.AllDebug());

    // A header that does not fit: the panel data is not written either.
    Bytes fill(8192, 0xEE);
    ASSERT_EQ(write(p[1], fill.data(), fill.size()), 8192);
    {
        StdoutTo out(p[1], _IONBF);
        ok = wColor("Cyan", 10, 10, 0, RBN_YMCK, data.data(), 100, PRINT_TYPE_DEFAULT,
                    PRINT_SIDE_DEFAULT);
    }
    got = Join(ReadAll(p[0]));
    EXPECT_FALSE(ok);
    EXPECT_EQ(got, fill);
    {
        StdoutTo out(p[1], _IONBF);
        EXPECT_TRUE(wOutCard());
    }
    EXPECT_EQ(Join(ReadAll(p[0])).size(), 16u);
    close(p[0]);
    close(p[1]);
}

// Standard output that takes only part of a piece fails the send as well,
// with the counts the stream gave, and the pieces after it are not written.
// The data is 10000 bytes after the 9-byte header: pieces of 4096, 4096 and
// 1808.
//  - Unbuffered, onto a file that reaches the process's size limit inside
//    the last piece: the descriptor takes 1000 of its 1808 bytes.
//  - Buffered in 8192 bytes (BUFSIZ), onto a non-blocking pipe of one page:
//    the second piece fills the buffer with 4087 of its bytes, and the
//    flush that follows finds room in the pipe for the first 4096 only.
struct PartCase {
    const char* what;
    int mode;
    std::string lostLine;
    size_t arrived;  // bytes of header and data that reach the descriptor
};

// The file size limit for a scope, and SIGXFSZ ignored so that a write
// beyond it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = m_saved;
        lim.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved = {};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

TEST_F(SendTest, PartOfAPieceTakenFailsTheSend)
{
    const PartCase cases[] = {
        {"unbuffered, file at its size limit", _IONBF, "Send data failed, write: 1808, written: 1000)",
         9 + 4096 + 4096 + 1000},
        {"buffered, non-blocking pipe of one page", _IOFBF,
         "Send data failed, write: 4096, written: 4087)", 4096},
    };
    const Bytes head = {0x1B, 'D', 'b', ';', 'k', ';', '2', ';', 0x0D};
    const Bytes data = Pattern(10000);
    Bytes stream = head;
    stream.insert(stream.end(), data.begin(), data.end());
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        Bytes got;
        LogCapture log;
        if (c.mode == _IONBF) {
            // Written far from the start of a sparse file, so that the
            // limit lies beyond every other file this process writes.
            const off_t limit = 64L << 20;
            const off_t start = limit - static_cast<off_t>(c.arrived);
            char name[] = "/tmp/kvsend-XXXXXX";
            int fd = mkstemp(name);
            ASSERT_GE(fd, 0);
            unlink(name);
            fd = Above(fd);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(lseek(fd, start, SEEK_SET), start);
            {
                FileSizeLimit limited(static_cast<rlim_t>(limit));
                ASSERT_TRUE(limited.ok()) << "the file size limit could not be set";
                StdoutTo out(fd, c.mode);
                ok = wRWImageData(data.data(), static_cast<int>(data.size()));
            }
            struct stat st;
            ASSERT_EQ(fstat(fd, &st), 0);
            ASSERT_EQ(st.st_size, limit);
            got.resize(c.arrived);
            ASSERT_EQ(pread(fd, got.data(), got.size(), start), static_cast<ssize_t>(got.size()));
            close(fd);
        } else {
            int p[2];
            ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
            ASSERT_TRUE(HighPair(p));
            ASSERT_GE(fcntl(p[1], F_SETPIPE_SZ, 4096), 4096);
            ASSERT_EQ(fcntl(p[1], F_GETPIPE_SZ), 4096);
            {
                StdoutTo out(p[1], c.mode);
                ok = wRWImageData(data.data(), static_cast<int>(data.size()));
            }
            got = Join(ReadAll(p[0]));
            close(p[0]);
            close(p[1]);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Send RW image data command", c.lostLine}));
        EXPECT_TRUE(log.AllDebug());
        ASSERT_EQ(got.size(), c.arrived);
        EXPECT_TRUE(got == Bytes(stream.begin(), stream.begin() + static_cast<long>(c.arrived)));
    }
}

// A length beyond what one command can carry fails instead of going out cut
// to its low 32 bits.
TEST_F(SendTest, OversizedPanelFails)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    unsigned char data[16] = {};
    bool ok;
    LogCapture log;
    {
        StdoutTo out(p[1], _IOFBF);
        ok = wColor("Cyan", 1, 1, 0, RBN_YMCK, data, (1UL << 32) + sizeof data, PRINT_TYPE_DEFAULT,
                    PRINT_SIDE_DEFAULT);
    }
    close(p[1]);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Join(ReadAll(p[0])).size(), 32u) << "only the panel header went out";
    std::vector<std::string> lines = log.Messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Send data failed, write: 4294967312, written: 0)");
    close(p[0]);
}

TEST_F(SendTest, NullPanelNameOrDataSendsNothing)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    unsigned char byte = 1;
    bool nullName, nullData;
    {
        StdoutTo out(p[1], _IOFBF);
        nullName = wColor(nullptr, 1, 1, 0, RBN_YMCK, &byte, 1, PRINT_TYPE_DEFAULT,
                          PRINT_SIDE_DEFAULT);
        nullData = wrColor("Black", 1, 1, 0, RBN_YMCK, nullptr, 1, true, PRINT_TYPE_DEFAULT,
                           PRINT_SIDE_DEFAULT);
    }
    close(p[1]);
    EXPECT_FALSE(nullName);
    EXPECT_FALSE(nullData);
    EXPECT_TRUE(ReadAll(p[0]).empty());
    close(p[0]);
}

}  // namespace
