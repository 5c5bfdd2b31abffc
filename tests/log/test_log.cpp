// The logging facility: line format, filtering, lifecycle and the log folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>

#include "../logcfg/LogTestSupport.h"
#include "Log/LogFileHandler.h"
#include "Log/LogStream.h"

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is missing, which lets
// the link tests see a planted link rather than what it points to.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A manager of its own, logging into a temporary folder as "cp".
class LogTest : public LogFolderTest {};

// Counts how often Counted ran, that is, how often a KV_LOG_TO call evaluated its arguments; the
// level test resets it before use.
int g_formatted = 0;
int Counted()
{
    ++g_formatted;
    // Returns 7 so the formatted messages read "debug 7" and "error 7", the text the level test
    // searches for.
    return 7;
}

}  // namespace

// Each case formats one unsigned value at a minimum width: shorter numbers get leading zeros,
// longer ones are never cut, and width 0 means no padding; e.g. 7 at width 3 gives "007", 123456
// at width 4 stays "123456".
TEST(LogStreamTest, NumbersArePaddedToTheirWidth)
{
    struct Case {
        unsigned long long value;
        int width;
        const char* text;
    } cases[] = {
        {812, 4, "0812"}, {123456, 4, "123456"}, {7, 3, "007"}, {0, 0, "0"}, {0, 2, "00"},
        {99, 2, "99"},    {100, 0, "100"},       {18446744073709551615ULL, 0, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        char buf[128];
        // A fresh stream per case, so written() counts only this case's bytes.
        LogStream ls(buf, buf + sizeof(buf));
        ls.writeULongLong(c.value, c.width);
        EXPECT_EQ(std::string(buf, ls.written()), c.text) << c.value;
    }
    char buf[128];
    LogStream ls(buf, buf + sizeof(buf));
    // The smallest long long is written as -9223372036854775807 - 1 because 9223372036854775808
    // alone does not fit in long long; its full magnitude must still print.
    ls.writeLongLong(-42).writeChar(' ').writeLongLong(-9223372036854775807LL - 1);
    EXPECT_EQ(std::string(buf, ls.written()), "-42 -9223372036854775808");
}

// In a 70-byte buffer the expected counts show a number is written only while more than 64 bytes
// remain, while a string is cut to whatever room is left.
TEST(LogStreamTest, RespectsTheRoomThatRemains)
{
    char buf[70];
    LogStream ls(buf, buf + sizeof(buf));
    ls.writeString(std::string(5, 'a').c_str());  // 65 left: a number still fits
    // "12" fits: 5 + 2 = 7 bytes written, 63 left.
    ls.writeULongLong(12);
    EXPECT_EQ(ls.written(), 7u);
    ls.writeString("b");  // 62 left: numbers are skipped now
    // With 62 bytes left the whole number is dropped, so written() stays 8 rather than becoming
    // 10.
    ls.writeULongLong(34);
    EXPECT_EQ(ls.written(), 8u);
    // Only 62 of the 100 'c' fit, bringing the total to exactly 70.
    ls.writeString(std::string(100, 'c').c_str());  // a text is cut to the room
    EXPECT_EQ(ls.written(), 70u);
    ls.writeChar('x');
    EXPECT_EQ(ls.written(), 70u);

    char two[2];
    LogStream small(two, two + 2);
    small.writeChar('1').writeChar('2');  // a character needs more than 1 byte of room
    // The first character leaves one byte, which is too little for the second.
    EXPECT_EQ(small.written(), 1u);
}

// makeLogData writes the prefix into content and sets contentLen; the test appends its text after
// contentLen and hands the record to pushLog with a source path and line.
TEST_F(LogTest, LineFormatMatchesTheRecordByteForByte)
{
    ASSERT_TRUE(mgr->start());
    LogData* rec = mgr->makeLogData(0, LOG_INFO);
    int64_t sec = rec->timeSec;
    uint32_t millis = rec->millis;
    // The prefix is captured before pushLog, after which the test no longer reads the record.
    std::string prefix(rec->content, static_cast<size_t>(rec->contentLen));
    memcpy(rec->content + rec->contentLen, "hello", 5);
    rec->contentLen += 5;
    // Only the base name after the last '/' ends up in the line, as " ximage.cpp:57" followed by
    // CR LF.
    mgr->pushLog(rec, "/some/where/Image/ximage.cpp", 57);
    mgr->stop();

    time_t t = static_cast<time_t>(sec);
    struct tm lt;
    localtime_r(&t, &lt);
    char expect[128];
    // The expected prefix rebuilds the record's own second in local time, with milliseconds padded
    // to 3 digits and the caller's thread id to at least 4, because makeLogData ran on this
    // thread.
    snprintf(expect, sizeof(expect), "%04d-%02d-%02d %02d:%02d:%02d.%03u [%04ld] LOG_INFO ", lt.tm_year + 1900,
             lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, millis, syscall(SYS_gettid));
    EXPECT_EQ(prefix, expect);

    // callerLines skips the two start lines the writer thread puts first.
    auto got = callerLines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(expect) + "hello ximage.cpp:57\r\n");
}

// The cases cover paths cut at '/' or '\\', an empty file name that still gets ":12", and a null
// file name that leaves out the location and its space.
TEST_F(LogTest, LevelNamesAndFileSuffixes)
{
    ASSERT_TRUE(mgr->start());
    struct Case {
        int level;
        const char* file;
        const char* tail;
    } cases[] = {
        {LOG_DEBUG, "Printer/CardPrinter.cpp", "LOG_DEBUG msg CardPrinter.cpp:12\r\n"},
        {LOG_INFO, "plain.cpp", "LOG_INFO msg plain.cpp:12\r\n"},
        {LOG_WARN, "C:\\src\\win.cpp", "LOG_WARN msg win.cpp:12\r\n"},
        {LOG_ERROR, "", "LOG_ERROR msg :12\r\n"},
        {LOG_FATAL, nullptr, "LOG_FATAL msg\r\n"},
    };
    for (const Case& c : cases) {
        LogData* rec = mgr->makeLogData(0, c.level);
        memcpy(rec->content + rec->contentLen, "msg", 3);
        rec->contentLen += 3;
        EXPECT_TRUE(mgr->pushLog(rec, c.file, 12));
    }
    mgr->stop();
    auto got = callerLines();
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < got.size(); ++i) {
        std::string tail = cases[i].tail;
        ASSERT_GE(got[i].size(), tail.size());
        // Only the end is compared, since the prefix depends on the time and the thread.
        EXPECT_EQ(got[i].substr(got[i].size() - tail.size()), tail);
        // Date (10), a space (1) and time with milliseconds (12) add up to 23, so the bracketed
        // thread id starts at the same index in every line.
        EXPECT_EQ(got[i].find(" [") , 23u) << "date and time are 23 bytes";
    }
}

// LOG_TRACE is below the main logger's level, so KV_LOG_TO must reject it before evaluating its
// arguments; Counted() must not run.
TEST_F(LogTest, BelowTheLevelNothingIsFormattedOrWritten)
{
    ASSERT_TRUE(mgr->start());
    g_formatted = 0;
    KV_LOG_TO(mgr.get(), 0, LOG_TRACE, "trace %d", Counted());
    EXPECT_EQ(g_formatted, 0);
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "debug %d", Counted());
    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "error %d", Counted());
    EXPECT_EQ(g_formatted, 2);
    // prePushLog rejects an id with no logger, and a negative id, whatever the level.
    EXPECT_FALSE(mgr->prePushLog(1, LOG_FATAL));  // only logger 0 exists
    EXPECT_FALSE(mgr->prePushLog(-1, LOG_FATAL));
    // pushLog checks the level again, so a record made for a filtered level is dropped and pushLog
    // returns false.
    EXPECT_FALSE(mgr->pushLog(mgr->makeLogData(0, LOG_TRACE), "x.cpp", 1));  // pushLog drops it too
    mgr->stop();
    auto got = callerLines();
    ASSERT_EQ(got.size(), 2u);
    // The location is this test file because KV_LOG_TO passes its own call site.
    EXPECT_NE(got[0].find("LOG_DEBUG debug 7 test_log.cpp:"), std::string::npos);
    EXPECT_NE(got[1].find("LOG_ERROR error 7 test_log.cpp:"), std::string::npos);
}

TEST_F(LogTest, LongMessagesAreCutAndKeepTheirLineEnd)
{
    ASSERT_TRUE(mgr->start());
    std::string huge(9000, 'x');
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "%s", huge.c_str());

    // Leave exactly 64 bytes after "test_log.cpp:" so no line number fits.
    LogData* probe = mgr->makeLogData(0, LOG_DEBUG);
    // The prefix length is taken from a probe record, which is then returned unused through
    // freeLogData.
    int prefixLen = probe->contentLen;
    mgr->freeLogData(probe);
    size_t name = strlen(" test_log.cpp:");
    // The fill is sized so that after the prefix, the fill and " test_log.cpp:" exactly 64 bytes
    // remain; by the stream rule above a number needs more, so the name is written but not the
    // line number.
    std::string fill(static_cast<size_t>(LOG_CONTENT_SIZE - prefixLen) - name - 64, 'y');
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "%s", fill.c_str());
    fill.pop_back();  // 65 bytes left: the number is written
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "%s", fill.c_str());
    mgr->stop();

    auto got = callerLines();
    ASSERT_EQ(got.size(), 3u);
    // The 9000-byte message is cut so the line is 8191 bytes including CR LF, and no room is left
    // for the location.
    EXPECT_EQ(got[0].size(), 8191u);
    EXPECT_EQ(got[0].substr(8189), "\r\n");
    EXPECT_EQ(got[0].find("test_log"), std::string::npos);
    // "test_log.cpp:" is 13 bytes, and CR LF makes 15.
    EXPECT_EQ(got[1].substr(got[1].size() - 15), "test_log.cpp:\r\n");
    EXPECT_TRUE(std::regex_search(got[2], std::regex("test_log\\.cpp:[0-9]+\r\n$")));
}

TEST_F(LogTest, NothingIsWrittenBeforeStartOrAfterStop)
{
    // Before start nothing is written, and the message is not kept for later either: only "inside"
    // appears in the end.
    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "too early");
    EXPECT_FALSE(Exists(file()));
    EXPECT_FALSE(mgr->stop());

    ASSERT_TRUE(mgr->start());
    // A second start while running fails, and stop succeeds just once.
    EXPECT_FALSE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "inside");
    EXPECT_TRUE(mgr->stop());
    EXPECT_FALSE(mgr->stop());
    std::string before = ReadFile(file());

    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "too late");
    // A new start finds the main logger disabled: no start lines, no lines.
    mgr->start();
    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "after restart");
    mgr->stop();
    // After stop, neither the late message nor the restart adds a byte to the file.
    EXPECT_EQ(ReadFile(file()), before);
    auto got = callerLines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("inside"), std::string::npos);
}

TEST_F(LogTest, StartLinesComeFirstFromTheWriterThread)
{
    // One line per enabled logger, all into the main logger's file.
    ASSERT_EQ(mgr->createLogger("second"), 1);
    ASSERT_TRUE(mgr->setLoggerDisplay(1, false));
    ASSERT_TRUE(mgr->setLoggerLevel(1, LOG_ERROR));
    ASSERT_EQ(mgr->createLogger("off"), 2);
    // A disabled logger gets no start line, so the file holds three start lines and the caller's
    // line.
    ASSERT_TRUE(mgr->enableLogger(2, false));
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "first of the caller");
    mgr->stop();
    auto got = lines();
    ASSERT_EQ(got.size(), 4u);
    // Group 1 captures the thread id, which has at least 4 digits; group 2 captures the message
    // text.
    std::regex alarm("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[([0-9]{4,})\\] LOG_ALARM (.*) "
                     "LogManager\\.cpp:[0-9]+\r\n$");
    std::smatch m0, m1;
    ASSERT_TRUE(std::regex_match(got[0], m0, alarm)) << got[0];
    ASSERT_TRUE(std::regex_match(got[1], m1, alarm)) << got[1];
    EXPECT_EQ(m0[2], "-----------------  logger thread started!   ----------------------------");
    EXPECT_EQ(m1[2], "logger id=0 key=Main name=cp path=" + folder + " level=1 display=true");
    std::smatch m2;
    ASSERT_TRUE(std::regex_match(got[2], m2, alarm)) << got[2];
    // The second logger keeps the default path "./log/", since only its display and level were
    // set; its level prints as 4 after LOG_ERROR.
    EXPECT_EQ(m2[2], "logger id=1 key=second name=second path=./log/ level=4 display=false");
    EXPECT_EQ(m0[1], m1[1]);
    EXPECT_EQ(m0[1], m2[1]);
    // All start lines carry the writer thread's id, which differs from the id of the test thread
    // that called start.
    EXPECT_NE(std::stol(m0[1]), syscall(SYS_gettid));
    EXPECT_NE(got[3].find("first of the caller"), std::string::npos);
    EXPECT_EQ(mgr->findLogger("Main"), 0);
    // findLogger matches keys case-sensitively.
    EXPECT_EQ(mgr->findLogger("main"), -1);
}

TEST_F(LogTest, SetterRules)
{
    // Empty and null names are rejected.
    EXPECT_FALSE(mgr->setLoggerName(0, ""));
    EXPECT_FALSE(mgr->setLoggerName(0, nullptr));
    // Id 1 does not exist yet, so setting its path fails.
    EXPECT_FALSE(mgr->setLoggerPath(1, "/tmp/a"));
    EXPECT_FALSE(mgr->setLoggerPath(0, std::string(8191, 'p').c_str()));  // 8192 with its "/"
    ASSERT_TRUE(mgr->setLoggerPath(0, (dir.path + "/a").c_str()));
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "x");
    mgr->stop();
    EXPECT_TRUE(Exists(dir.path + "/a/cp.log"));  // "/" was added to the folder
}

TEST_F(LogTest, FolderChainIsCreatedLevelByLevelWithTheMask)
{
    // Under umask 022 the test expects 0755 folders and a 0644 file; the old mask is restored
    // afterwards so later tests are unaffected.
    mode_t old = umask(022);
    ASSERT_TRUE(mgr->setLoggerPath(0, (dir.path + "/one/two/three").c_str()));
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "deep");
    mgr->stop();
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((dir.path + "/one/two/three").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat((dir.path + "/one/two/three/cp.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(callerLines().size(), 0u);  // path changed: the file holds every line
    // The three lines are the two start lines and "deep".
    EXPECT_EQ(Lines(ReadFile(dir.path + "/one/two/three/cp.log")).size(), 3u);
}

TEST_F(LogTest, FolderThatCannotBeMadeTurnsLoggingOff)
{
    // A regular file where a folder must be made makes the folder chain fail; start still
    // succeeds, but nothing is written and the file is left as it was.
    std::ofstream(dir.path + "/blocked") << "a file in the way";
    ASSERT_TRUE(mgr->setLoggerPath(0, (dir.path + "/blocked/sub").c_str()));
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "lost");
    mgr->stop();
    EXPECT_FALSE(Exists(dir.path + "/blocked/sub"));
    EXPECT_EQ(ReadFile(dir.path + "/blocked"), "a file in the way");
}

TEST_F(LogTest, NeverWritesThroughAPlantedLink)
{
    // The log file itself is a link to another file.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string victim = dir.path + "/victim";
    std::ofstream(victim) << "keep";
    // cp.log is replaced by a link to victim; the logger must not open it, so victim still reads
    // "keep".
    ASSERT_EQ(symlink(victim.c_str(), file().c_str()), 0);
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "through the link");
    mgr->stop();
    EXPECT_EQ(ReadFile(victim), "keep");

    // The log folder is a link to another folder.
    LogManager second;
    std::string elsewhere = dir.path + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    std::string linked = dir.path + "/linked";
    ASSERT_EQ(symlink(elsewhere.c_str(), linked.c_str()), 0);
    // The path has no trailing "/", so one is added and the folder is entered through the link; no
    // cp.log may appear in the target.
    second.setLoggerPath(0, linked.c_str());
    second.setLoggerName(0, "cp");
    ASSERT_TRUE(second.start());
    KV_LOG_TO(&second, 0, LOG_DEBUG, "into the linked folder");
    second.stop();
    EXPECT_FALSE(Exists(elsewhere + "/cp.log"));

    // Emptying the log follows the same rule.
    std::ofstream(elsewhere + "/cp.log") << "old";
    // EmptyLogFile refuses both a linked folder and a linked file, leaving their targets
    // untouched.
    EmptyLogFile(linked + "/", "cp.log");
    EXPECT_EQ(ReadFile(elsewhere + "/cp.log"), "old");
    EmptyLogFile(folder, "cp.log");
    EXPECT_EQ(ReadFile(victim), "keep");
}

// With month folders on, a link at either level keeps the month folder and
// the file out of the link's target.
TEST_F(LogTest, MonthFoldersAreNeverMadeOrEnteredThroughALink)
{
    // MonthFolder gives "YYYY_MM/" for the current local month, the folder the logger is expected
    // to use.
    const std::string month = MonthFolder();
    std::string elsewhere = dir.path + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    // Each call runs a full start, log and stop cycle on a fresh manager with month folders on.
    auto logInto = [&](const std::string& path) {
        LogManager m;
        ASSERT_TRUE(m.setLoggerPath(0, path.c_str()));
        ASSERT_TRUE(m.setLoggerName(0, "cp"));
        ASSERT_TRUE(m.setLoggerMonthdir(0, true));
        ASSERT_TRUE(m.start());
        KV_LOG_TO(&m, 0, LOG_DEBUG, "month line");
        m.stop();
    };

    // The log folder is a link: no month folder appears in its target.
    std::string linked = dir.path + "/linked";
    ASSERT_EQ(symlink(elsewhere.c_str(), linked.c_str()), 0);
    logInto(linked + "/");
    EXPECT_FALSE(Exists(elsewhere + "/" + month));
    // Nor is an existing one there entered.
    ASSERT_EQ(mkdir((elsewhere + "/" + month).c_str(), 0755), 0);
    logInto(linked + "/");
    EXPECT_FALSE(Exists(elsewhere + "/" + month + "cp.log"));

    // The month folder is a link in a real log folder.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string monthDir = folder + month;
    // The trailing "/" is dropped because the link is created under a name without one.
    monthDir.pop_back();
    ASSERT_EQ(symlink(elsewhere.c_str(), monthDir.c_str()), 0);
    logInto(folder);
    EXPECT_FALSE(Exists(elsewhere + "/cp.log"));

    // A real log folder gets its month folder and the file.
    std::string real = dir.path + "/real/";
    logInto(real);
    // A real folder gets three lines: the two start lines and "month line".
    EXPECT_EQ(Lines(ReadFile(real + month + "cp.log")).size(), 3u);
}

TEST_F(LogTest, NeverWritesIntoAFolderOfAnotherAccount)
{
    // Handing the folder to uid and gid 65534 needs root; without it the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another account";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // chmod follows mkdir because mkdir's mode is reduced by the umask; the folder is open to all
    // but owned by another account.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    std::ofstream(file()) << "theirs";
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "not here");
    mgr->stop();
    EXPECT_EQ(ReadFile(file()), "theirs");
    EmptyLogFile(folder, "cp.log");
    EXPECT_EQ(ReadFile(file()), "theirs");
}

TEST_F(LogTest, EmptyLogFileCreatesOrEmptiesInOwnFolder)
{
    // EmptyLogFile makes no folder; it creates the file only when the folder exists and empties a
    // file already there.
    EmptyLogFile(folder, "cp.log");  // no folder yet: nothing happens
    EXPECT_FALSE(Exists(folder));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EmptyLogFile(folder, "cp.log");
    EXPECT_TRUE(Exists(file()));
    std::ofstream(file()) << "previous run";
    EmptyLogFile(folder, "cp.log");
    EXPECT_EQ(ReadFile(file()), "");
}

TEST_F(LogTest, DestroyedWhileRunningJoinsTheWriterAndNeverPrints)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "display is on");
    // Destroying the running manager without stop must still write the queued line, and with
    // display on nothing may reach stdout or stderr.
    mgr.reset();  // no stop: the destructor ends the writer thread
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto got = callerLines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("LOG_ERROR display is on "), std::string::npos);
}

TEST(SemHelperTest, WaitPollsEvery50MsUntilItsDeadline)
{
    using Clock = std::chrono::steady_clock;
    // Elapsed milliseconds on the steady clock, which ignores wall-clock changes.
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    };
    SemHelper sem;
    ASSERT_TRUE(sem.create(-3));  // counts as 0
    auto t0 = Clock::now();
    // A timed wait fails only after the full 120 ms, checked with a loose upper bound for slow
    // machines.
    EXPECT_FALSE(sem.wait(120));
    EXPECT_GE(ms(t0), 120);
    EXPECT_LT(ms(t0), 1000);

    ASSERT_TRUE(sem.post());
    t0 = Clock::now();
    EXPECT_TRUE(sem.wait(3000));  // the first try comes after one sleep
    EXPECT_GE(ms(t0), 50);
    EXPECT_LT(ms(t0), 1000);

    ASSERT_TRUE(sem.post());
    EXPECT_TRUE(sem.wait(0));  // blocks, and the count is there
    ASSERT_TRUE(sem.create(1));  // made anew
    // -1, like 0, waits until a count is there; create(1) supplies it at once.
    EXPECT_TRUE(sem.wait(-1));
}

TEST(LogManagerInstance, IsOneObject)
{
    // getInstance returns the same object on every call, and that object has a main logger with
    // key "Main".
    EXPECT_EQ(ILogManager::getInstance(), ILogManager::getInstance());
    EXPECT_EQ(ILogManager::getInstance()->findLogger("Main"), 0);
}
