// The logging configuration text: grammar, apply order, change check, the
// configuration file and its re-reading by the writer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "LogTestSupport.h"

namespace {

using Peer = LogManagerTestPeer;

// What a section for "Main" sets when the text gives nothing else.
LoggerSnapshot MainSectionDefaults()
{
    // Starts from a default snapshot because applying a [Main] section resets every field the text
    // does not name. The cases expect this default even after Scramble changed that field.
    LoggerSnapshot s;
    // A section without a name line brings the name back to "Main". An empty "name=" keeps the
    // earlier name instead (see the "empty name and folder" case).
    s.key = s.name = "Main";
    // The section enables the logger that Scramble disabled. "enable=" and "enable=no" leave it
    // enabled, and only "FALSE" and "0" among the cases turn it off.
    s.enable = true;
    return s;
}

// Gives the main logger settings unlike every default, so that the test
// shows which of them a text passes on.
void Scramble(LogManager& mgr)
{
    // ASSERT_TRUE inside this void helper returns from Scramble only. The calling test goes on.
    ASSERT_TRUE(mgr.setLoggerName(0, "cp"));
    ASSERT_TRUE(mgr.setLoggerPath(0, "/x/"));
    ASSERT_TRUE(mgr.setLoggerLevel(0, LOG_FATAL));
    ASSERT_TRUE(mgr.setLoggerDisplay(0, false));
    ASSERT_TRUE(mgr.setLoggerOutFile(0, false));
    ASSERT_TRUE(mgr.setLoggerMonthdir(0, true));
    ASSERT_TRUE(mgr.setLoggerLimitsize(0, 5));
    ASSERT_TRUE(mgr.setLoggerFileLine(0, false));
    ASSERT_TRUE(mgr.setLoggerReserveTime(0, 99));
    ASSERT_TRUE(mgr.enableLogger(0, false));
}

// One row of the table: the message shown on failure, the text given to configFromString, and the
// edits that turn MainSectionDefaults() into the expected snapshot.
struct TextCase {
    const char* what;
    std::string text;
    std::function<void(LoggerSnapshot&)> expect;  // applied to MainSectionDefaults()
};

// Worked limits from the rows: limitsize 0, "abc" and "-1" all store 4294967295. 4294967297 keeps
// its low 32 bits, giving 1. "+12MB" reads its leading digits, giving 12. A "#" after a value
// drops the whole line, and "level=7" leaves the level as it was.
const TextCase kMainCases[] = {
    {"lower-case header, level in capitals", "[main]\nlevel=DEBUG", [](LoggerSnapshot&) {}},
    {"byte-order mark before the header", "\xEF\xBB\xBF[Main]\nlevel=error", [](LoggerSnapshot& s) { s.level = 4; }},
    {"comment after a level is no level", "[Main]\nlevel=error\nlevel=debug #comment",
     [](LoggerSnapshot& s) { s.level = 4; }},
    {"blanks, CR LF, folder gets its slash", "[Main]\r\nlevel = Warning\r\nname = cp2\r\npath=/var/x\r\n",
     [](LoggerSnapshot& s) {
         // "Warning" is level 3. Blanks around the key and the value are trimmed, and level names
         // match in any case.
         s.level = 3;
         s.name = "cp2";
         // A folder without a trailing separator gets "/". The CR LF line ends leave no "\r"
         // inside the values.
         s.path = "/var/x/";
     }},
    {"keys in any case, values keep theirs", "[MAIN]\nLeVeL=fatal\nPATH=/A/B\nName=X",
     [](LoggerSnapshot& s) {
         // "fatal" is level 6. The key "LeVeL" still matches, while the values "/A/B" and "X" keep
         // their capitals.
         s.level = 6;
         s.path = "/A/B/";
         s.name = "X";
     }},
    {"CR alone ends lines", "[Main]\r\rlevel=alarm\r", [](LoggerSnapshot& s) { s.level = 5; }},
    {"further = belong to the value", "[Main]\npath=/a=b", [](LoggerSnapshot& s) { s.path = "/a=b/"; }},
    {"header with blanks and a value", "[ main ]=ignored\nlevel=info", [](LoggerSnapshot& s) { s.level = 2; }},
    {"lines before the first header", "level=error\nname=early\n[Main]", [](LoggerSnapshot&) {}},
    {"comments, empty keys, bare words", "[Main]\n# level=error\n  #name=c\n=level\nlevel\nunknown=5\n\n",
     [](LoggerSnapshot&) {}},
    {"level all and trace", "[Main]\nlevel=all", [](LoggerSnapshot& s) { s.level = 0; }},
    {"level trace", "[Main]\nlevel=TRACE", [](LoggerSnapshot& s) { s.level = 0; }},
    {"level warn", "[Main]\nlevel=warn", [](LoggerSnapshot& s) { s.level = 3; }},
    {"level above the names", "[Main]\nlevel=7", [](LoggerSnapshot&) {}},
    {"empty name and folder keep the former", "[Main]\nname=\npath=",
     [](LoggerSnapshot& s) {
         // Empty values keep Scramble's "cp" and "/x/". Every field that is not named is still
         // reset.
         s.name = "cp";
         s.path = "/x/";
     }},
    {"limit 0", "[Main]\nlimitsize=0", [](LoggerSnapshot& s) { s.limitsize = 4294967295u; }},
    {"limit letters", "[Main]\nlimitsize=abc", [](LoggerSnapshot& s) { s.limitsize = 4294967295u; }},
    {"limit minus one", "[Main]\nlimitsize=-1", [](LoggerSnapshot& s) { s.limitsize = 4294967295u; }},
    {"limit largest", "[Main]\nlimitsize=4294967295", [](LoggerSnapshot& s) { s.limitsize = 4294967295u; }},
    {"limit low 32 bits", "[Main]\nlimitsize=4294967297", [](LoggerSnapshot& s) { s.limitsize = 1; }},
    {"limit digits then text", "[Main]\nlimitsize=+12MB", [](LoggerSnapshot& s) { s.limitsize = 12; }},
    {"enable empty", "[Main]\nenable=", [](LoggerSnapshot&) {}},
    {"enable any word", "[Main]\nenable=no", [](LoggerSnapshot&) {}},
    {"enable FALSE", "[Main]\nenable=FALSE", [](LoggerSnapshot& s) { s.enable = false; }},
    {"enable 0", "[Main]\nenable=0", [](LoggerSnapshot& s) { s.enable = false; }},
    {"flags", "[Main]\ndisplay=false\noutfile=0\nmonthdir=TRUE\nfileline=off",
     [](LoggerSnapshot& s) {
         // "fileline=off" leaves fileline at its default, so that field is not edited here. Among
         // the cases only "false" and "0" (in any case) clear a flag, and "TRUE" sets one.
         s.display = false;
         s.outfile = false;
         s.monthdir = true;
     }},
    {"keep time", "[Main]\nreserve=3600", [](LoggerSnapshot& s) { s.reserve = 3600; }},
    {"negative keep time", "[Main]\nreserve=-60", [](LoggerSnapshot& s) { s.reserve = 0; }},
    {"keep time past 31 bits", "[Main]\nreserve=2147483648", [](LoggerSnapshot& s) { s.reserve = 0; }},
    {"keep time low 32 bits", "[Main]\nreserve=4294967306", [](LoggerSnapshot& s) { s.reserve = 10; }},
    {"repeated header goes on filling", "[Main]\nlevel=error\n[other]\n[main]\nname=again",
     [](LoggerSnapshot& s) {
         // The second "[main]" header goes on filling the same logger without resetting it. The
         // level from the first part and the name from the second part both hold.
         s.level = 4;
         s.name = "again";
     }},
    {"later line overwrites", "[Main]\nlevel=error\nlevel=info", [](LoggerSnapshot& s) { s.level = 2; }},
};

// Reserve rows: "-60" and 2147483648 both give 0, because the value read as signed 32 bits is
// negative. 4294967306 keeps its low 32 bits, giving 10.
TEST(LogConfigText, MainSectionSettings)
{
    for (const TextCase& c : kMainCases) {
        // Each case needs a fresh manager: a text whose byte sum matches the last applied text is
        // skipped (see SameByteSumIsNotAppliedAgain).
        LogManager mgr;
        Scramble(mgr);
        LoggerSnapshot want = MainSectionDefaults();
        c.expect(want);
        // Junk lines, unknown keys and refused values still make configFromString return true.
        EXPECT_TRUE(mgr.configFromString(c.text.c_str())) << c.what;
        EXPECT_EQ(Peer::Snap(mgr, 0), want) << c.what;
    }
}

TEST(LogConfigText, WithoutAMainSectionMainIsUntouched)
{
    LogManager mgr;
    LoggerSnapshot before = Peer::Snap(mgr, 0);
    // The line before any header is ignored. "main2" is its own key, so it gets a new logger while
    // logger 0 keeps its settings.
    EXPECT_TRUE(mgr.configFromString("level=error\n[main2]\nlevel=error"));
    EXPECT_EQ(Peer::Snap(mgr, 0), before);
    EXPECT_EQ(mgr.findLogger("main2"), 1);
    // A null text returns true and creates nothing, so the highest id stays 1.
    EXPECT_TRUE(mgr.configFromString(nullptr));
    EXPECT_EQ(Peer::HighestId(mgr), 1);
}

TEST(LogConfigText, NewLoggersGetIdsInByteOrderOfTheirKeys)
{
    LogManager mgr;
    // Keys compare byte for byte apart from Main: "B" (0x42) < "a" (0x61) < "b" (0x62) gives ids
    // 1, 2 and 3. The header "[B]" has no lines but still creates its logger.
    ASSERT_TRUE(mgr.configFromString("[b]\nlevel=error\n[a]\npath=/p\n[B]"));
    EXPECT_EQ(mgr.findLogger("B"), 1);
    EXPECT_EQ(mgr.findLogger("a"), 2);
    EXPECT_EQ(mgr.findLogger("b"), 3);
    LoggerSnapshot a;
    a.key = a.name = "a";
    a.enable = true;
    a.path = "/p/";
    EXPECT_EQ(Peer::Snap(mgr, 2), a);
    EXPECT_EQ(Peer::Snap(mgr, 3).level, LOG_ERROR);
    // Main plus the three new loggers, all of them enabled.
    EXPECT_EQ(mgr.getStatusActiveLoggers(), 4);

    LogManager fresh;
    // Ids follow key order, not text order: "[b]" comes first in the text, yet "a" gets 1.
    ASSERT_TRUE(fresh.configFromString("[b]\n[a]\n"));
    EXPECT_EQ(fresh.findLogger("a"), 1);
    EXPECT_EQ(fresh.findLogger("b"), 2);
}

TEST(LogConfigText, FullTableSkipsNewSectionsOnly)
{
    LogManager mgr;
    // Fills every free id, so no further logger can be created.
    for (int id = 1; id < LOGGER_MAX; ++id) ASSERT_EQ(mgr.createLogger(("k" + std::to_string(id)).c_str()), id);
    // The unknown "[zz]" is skipped, but the existing Main and k5 still take their values and the
    // call returns true.
    ASSERT_TRUE(mgr.configFromString("[Main]\nlevel=error\n[k5]\nlevel=warn\n[zz]\nlevel=fatal"));
    EXPECT_EQ(mgr.findLogger("zz"), -1);
    EXPECT_EQ(Peer::Snap(mgr, 0).level, LOG_ERROR);
    EXPECT_EQ(Peer::Snap(mgr, 5).level, LOG_WARN);
    EXPECT_EQ(Peer::HighestId(mgr), LOGGER_MAX - 1);
}

TEST(LogConfigText, EmptyHeaderOpensTheEmptyKeySection)
{
    // Each header trims to the empty key. Outer brackets and blanks are stripped from both ends,
    // so "[ ] ]" ends empty.
    for (const char* header : {"[]", "[  ]", "[ ] ]"}) {
        LogManager mgr;
        ASSERT_TRUE(mgr.configFromString((std::string(header) + "\nlevel=error\nname=").c_str()));
        ASSERT_EQ(mgr.findLogger(""), 1) << header;
        // The expected snapshot keeps the empty key and name, because "name=" leaves the former
        // empty name.
        LoggerSnapshot want;
        want.enable = true;
        want.level = LOG_ERROR;
        EXPECT_EQ(Peer::Snap(mgr, 1), want) << header;
    }
}

TEST(LogConfigText, SameByteSumIsNotAppliedAgain)
{
    LogManager mgr;
    const std::string text = "[Main]\nlevel=error\nname=cp\n";
    uint32_t sum = 0;
    // The change check is the plain sum of the text's bytes as unsigned values.
    for (unsigned char c : text) sum += c;

    ASSERT_TRUE(mgr.configFromString(text.c_str()));
    EXPECT_EQ(Peer::ByteSum(mgr), sum);
    EXPECT_EQ(Peer::Snap(mgr, 0).level, LOG_ERROR);
    ASSERT_TRUE(mgr.setLoggerLevel(0, LOG_DEBUG));
    ASSERT_TRUE(mgr.configFromString(text.c_str()));
    // The same sum skips the whole text, so the level set by setLoggerLevel survives.
    EXPECT_EQ(Peer::Snap(mgr, 0).level, LOG_DEBUG);
    ASSERT_TRUE(mgr.configFromString("[Main]\nname=cp\nlevel=error\n"));  // reordered: same sum
    EXPECT_EQ(Peer::Snap(mgr, 0).level, LOG_DEBUG);
    // Changing "cp" to "cp2" adds the byte '2', so the sum differs and the text is applied again.
    ASSERT_TRUE(mgr.configFromString("[Main]\nlevel=error\nname=cp2\n"));
    EXPECT_EQ(Peer::Snap(mgr, 0).level, LOG_ERROR);
    EXPECT_EQ(Peer::Snap(mgr, 0).name, "cp2");

    // The empty text has the sum of a fresh facility: nothing happens.
    LogManager other;
    // The empty text sums to 0, the same as a fresh manager's stored sum, so nothing is applied.
    ASSERT_TRUE(other.configFromStringImpl("", false));
    EXPECT_EQ(Peer::ByteSum(other), 0u);
}

class LogConfigFile : public LogFolderTest {
protected:
    std::string configFile() const { return dir.path + "/log.conf"; }
    std::string mainSection(const char* extra) const
    {
        // Names the logger "cp" and points it at the fixture's folder, so the file-based tests
        // write inside it.
        return "[Main]\nname=cp\npath=" + folder + "\n" + extra;
    }
};

TEST_F(LogConfigFile, ConfigIsNamedOnceAndReadUpToANul)
{
    // Without a named file there is nothing to re-read.
    EXPECT_FALSE(mgr->updateConfig());  // no file named yet
    EXPECT_FALSE(mgr->config(nullptr));
    // The NUL byte ends the text, so "level=trace" and "[x]" after it are never applied.
    WriteFile(configFile(), mainSection("level=error\n") + std::string(1, '\0') + "level=trace\n[x]\n");
    EXPECT_TRUE(mgr->config(configFile().c_str()));
    EXPECT_EQ(Peer::Snap(*mgr, 0).level, LOG_ERROR);
    EXPECT_EQ(mgr->findLogger("x"), -1);
    // A second config call returns false once a file is named, even for the same file.
    EXPECT_FALSE(mgr->config(configFile().c_str()));

    // A missing file is named all the same.
    LogManager other;
    std::string missing = dir.path + "/missing.conf";
    // Reading fails, but the path is kept, so updateConfig can read it once the file exists.
    EXPECT_FALSE(other.config(missing.c_str()));
    EXPECT_EQ(Peer::ConfigPath(other), missing);
    EXPECT_FALSE(other.config(configFile().c_str()));
    EXPECT_FALSE(other.updateConfig());
    // configFromString leaves the named path as it is.
    EXPECT_TRUE(other.configFromString("[Main]\nlevel=warn"));
    EXPECT_EQ(Peer::ConfigPath(other), missing);
    WriteFile(missing, "[Main]\nlevel=error");
    EXPECT_TRUE(other.updateConfig());
    EXPECT_EQ(Peer::Snap(other, 0).level, LOG_ERROR);
}

TEST_F(LogConfigFile, UpdateConfigCreatesNoLogger)
{
    WriteFile(configFile(), mainSection("level=info\n"));
    ASSERT_TRUE(mgr->config(configFile().c_str()));
    // The new "[added]" section is ignored on re-reading, while Main takes "warn".
    WriteFile(configFile(), mainSection("level=warn\n") + "[added]\nlevel=error\n");
    EXPECT_TRUE(mgr->updateConfig());
    EXPECT_EQ(Peer::Snap(*mgr, 0).level, LOG_WARN);
    EXPECT_EQ(mgr->findLogger("added"), -1);
    EXPECT_EQ(Peer::HighestId(*mgr), 0);

    // Once the logger exists, the next re-read applies its section.
    ASSERT_EQ(mgr->createLogger("added"), 1);
    WriteFile(configFile(), mainSection("level=warn\n") + "[added]\nlevel=fatal\n");
    EXPECT_TRUE(mgr->updateConfig());
    EXPECT_EQ(Peer::Snap(*mgr, 1).level, LOG_FATAL);
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Polls every 10 ms. The condition is checked before the deadline, so it returns false only
    // after a timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(LogConfigFile, WriterThreadReReadsOnlyWithAnInterval)
{
    WriteFile(configFile(), mainSection("level=debug\n"));
    ASSERT_TRUE(mgr->config(configFile().c_str()));
    // 0 turns re-reading off, so the replaced file must not change the level.
    EXPECT_TRUE(mgr->setAutoUpdate(0));
    ASSERT_TRUE(mgr->start());
    ReplaceFile(configFile(), mainSection("level=error\n"));
    // Leaves the writer thread time for passes that could re-read the file if it did.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(mgr->prePushLog(0, LOG_DEBUG));  // 0: never re-read

    EXPECT_TRUE(mgr->setAutoUpdate(-1));  // after every pass
    // Waits until the re-read "error" level refuses debug lines.
    EXPECT_TRUE(WaitFor([&] { return !mgr->prePushLog(0, LOG_DEBUG); }, 3000));
    EXPECT_TRUE(mgr->prePushLog(0, LOG_ERROR));
    mgr->stop();
}

// The writer thread re-reads a changing file while two threads log.
TEST_F(LogConfigFile, ReReadWhileLoggingKeepsEveryLineWhole)
{
    // The second text lets LOG_TRACE pass and the first does not, so prePushLog(0, LOG_TRACE)
    // shows which text is in force. Both texts pass LOG_DEBUG, so logging never stops.
    const std::string texts[] = {
        mainSection("level=debug\nfileline=true\nlimitsize=1\n"),
        "[Main]\nname=cp2\npath=" + folder + "b/\nlevel=trace\nfileline=false\nmonthdir=false\n",
    };
    WriteFile(configFile(), texts[0]);
    ASSERT_TRUE(mgr->config(configFile().c_str()));
    ASSERT_TRUE(mgr->setAutoUpdate(-1));
    ASSERT_TRUE(mgr->start());

    // Each switch waits until the writer thread has taken the new text up
    // (the second text lets LOG_TRACE pass, the first does not).
    std::atomic<bool> done{false};
    std::atomic<int> switches{0};
    std::thread changer([&] {
        for (int i = 1; i <= 8; ++i) {
            ReplaceFile(configFile(), texts[i % 2]);
            // Odd i writes texts[1], the trace-level text.
            bool trace = i % 2 == 1;
            // On a timeout the loop breaks, so switches stays below 8 and the check after stop
            // fails.
            if (!WaitFor([&] { return mgr->prePushLog(0, LOG_TRACE) == trace; }, 3000)) break;
            ++switches;
        }
        // Ends both logging loops.
        done = true;
    });
    std::atomic<int> logged{0};
    auto logLines = [&](int thread) {
        for (int i = 0; !done; ++i) {
            // Every call counts, because both texts pass LOG_DEBUG.
            KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "t%d line %d end", thread, i);
            ++logged;
        }
    };
    std::thread second(logLines, 2);
    logLines(1);
    second.join();
    changer.join();
    mgr->stop();
    EXPECT_EQ(switches, 8);

    // A line is a timestamp with milliseconds and a bracketed number. It carries either a
    // LOG_ALARM message or one of the caller lines, with an optional source file and line, and
    // ends in CR LF.
    const std::regex shape(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d{4,}\\] "
        "(LOG_ALARM .*( LogManager\\.cpp:\\d+)?|LOG_DEBUG t[12] line \\d+ end( test_config\\.cpp:\\d+)?)\r\n");
    int callerLinesSeen = 0;
    // Name and folder change one after the other: a line between the two
    // goes to the mixed pair.
    for (const std::string& path : {file(), folder + "cp2.log", folder + "b/cp.log", folder + "b/cp2.log"}) {
        SCOPED_TRACE(path);
        std::string text = ReadFile(path);
        auto lines = Lines(text);
        size_t bytes = 0;
        for (const std::string& line : lines) {
            bytes += line.size();
            EXPECT_TRUE(std::regex_match(line, shape)) << path << ": " << line;
            if (line.find(" line ") != std::string::npos) ++callerLinesSeen;
        }
        // Whole lines must add up to the file's size. Any torn or partial line leaves bytes
        // outside the matched lines.
        EXPECT_EQ(bytes, text.size()) << "bytes outside whole lines in " << path;
    }
    // Each logged line appears exactly once over the four files.
    EXPECT_EQ(callerLinesSeen, logged);
}

}  // namespace
