// Logger settings, hot changes, logger creation and the status counters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "LogTestSupport.h"

namespace {

using Peer = LogManagerTestPeer;

TEST(LoggerSettings, EveryOperationRefusesAnIdNotInUse)
{
    LogManager mgr;
    // Every setter and query that takes an id, each expected to refuse an id that is not in use.
    const std::function<bool(LogManager&, int)> ops[] = {
        [](LogManager& m, int id) { return m.enableLogger(id, true); },
        [](LogManager& m, int id) { return m.enableLogger(id, false); },
        [](LogManager& m, int id) { return m.setLoggerName(id, "n"); },
        [](LogManager& m, int id) { return m.setLoggerPath(id, "/p"); },
        [](LogManager& m, int id) { return m.setLoggerLevel(id, 0); },
        [](LogManager& m, int id) { return m.setLoggerLevel(id, 5); },
        [](LogManager& m, int id) { return m.setLoggerFileLine(id, false); },
        [](LogManager& m, int id) { return m.setLoggerDisplay(id, false); },
        [](LogManager& m, int id) { return m.setLoggerOutFile(id, false); },
        [](LogManager& m, int id) { return m.setLoggerLimitsize(id, 7); },
        [](LogManager& m, int id) { return m.setLoggerMonthdir(id, true); },
        [](LogManager& m, int id) { return m.setLoggerReserveTime(id, 60); },
        [](LogManager& m, int id) { return m.hotChange(id, LOG_DATA_LEVEL, 3, ""); },
        [](LogManager& m, int id) { return m.onHotChange(id, LOG_DATA_LEVEL, 3, ""); },
        [](LogManager& m, int id) { return m.isLoggerEnable(id); },
    };
    for (size_t i = 0; i < sizeof(ops) / sizeof(ops[0]); ++i) {
        // -1 and LOGGER_MAX are out of range, and 1 is in range but has no logger yet.
        for (int id : {-1, 1, LOGGER_MAX}) {
            EXPECT_FALSE(ops[i](mgr, id)) << "operation " << i << " id " << id;
        }
    }
    // Slot 1 still holds the defaults and is not in use.
    EXPECT_EQ(Peer::Snap(mgr, 1), LoggerSnapshot{});
    EXPECT_EQ(Peer::HighestId(mgr), 0);
    // Counts enabled loggers: only Main.
    EXPECT_EQ(mgr.getStatusActiveLoggers(), 1);
}

struct StoreCase {
    const char* what;
    std::function<bool(LogManager&)> call;
    std::function<void(LoggerSnapshot&)> expect;  // applied to the defaults of logger 0
};

TEST(LoggerSettings, SettersStoreTheirValues)
{
    // Worked values: limit 0 stores 4294967295, and a limit of 100 leaves the snapshot as it was,
    // so 100 is the default. Reserve 2^32+7 keeps 7. Reserve 2^31 is negative as signed 32 bits
    // and, like -60, stores 0. Levels are stored as given, even 9 and -3.
    const StoreCase cases[] = {
        {"limit 0 is the largest", [](LogManager& m) { return m.setLoggerLimitsize(0, 0); },
         [](LoggerSnapshot& s) { s.limitsize = 4294967295u; }},
        {"limit max", [](LogManager& m) { return m.setLoggerLimitsize(0, 4294967295u); },
         [](LoggerSnapshot& s) { s.limitsize = 4294967295u; }},
        {"limit 5", [](LogManager& m) { return m.setLoggerLimitsize(0, 5); },
         [](LoggerSnapshot& s) { s.limitsize = 5; }},
        {"limit unchanged value", [](LogManager& m) { return m.setLoggerLimitsize(0, 100); },
         [](LoggerSnapshot&) {}},
        {"reserve -60", [](LogManager& m) { return m.setLoggerReserveTime(0, -60); },
         [](LoggerSnapshot& s) { s.reserve = 0; }},
        {"reserve 3600", [](LogManager& m) { return m.setLoggerReserveTime(0, 3600); },
         [](LoggerSnapshot& s) { s.reserve = 3600; }},
        {"reserve low 32 bits", [](LogManager& m) { return m.setLoggerReserveTime(0, (1LL << 32) + 7); },
         [](LoggerSnapshot& s) { s.reserve = 7; }},
        {"reserve 2^31 is negative", [](LogManager& m) { return m.setLoggerReserveTime(0, 1LL << 31); },
         [](LoggerSnapshot& s) { s.reserve = 0; }},
        {"level 9", [](LogManager& m) { return m.setLoggerLevel(0, 9); },
         [](LoggerSnapshot& s) { s.level = 9; }},
        {"level -3", [](LogManager& m) { return m.setLoggerLevel(0, -3); },
         [](LoggerSnapshot& s) { s.level = -3; }},
        {"display off", [](LogManager& m) { return m.setLoggerDisplay(0, false); },
         [](LoggerSnapshot& s) { s.display = false; }},
        {"outfile off", [](LogManager& m) { return m.setLoggerOutFile(0, false); },
         [](LoggerSnapshot& s) { s.outfile = false; }},
        {"monthdir on", [](LogManager& m) { return m.setLoggerMonthdir(0, true); },
         [](LoggerSnapshot& s) { s.monthdir = true; }},
        {"fileline off", [](LogManager& m) { return m.setLoggerFileLine(0, false); },
         [](LoggerSnapshot& s) { s.fileline = false; }},
        {"disable", [](LogManager& m) { return m.enableLogger(0, false); },
         [](LoggerSnapshot& s) { s.enable = false; }},
        {"enable again", [](LogManager& m) { return m.enableLogger(0, true); }, [](LoggerSnapshot&) {}},
        {"name", [](LogManager& m) { return m.setLoggerName(0, "cp"); },
         [](LoggerSnapshot& s) { s.name = "cp"; }},
        {"path gets its slash", [](LogManager& m) { return m.setLoggerPath(0, "/tmp/a"); },
         [](LoggerSnapshot& s) { s.path = "/tmp/a/"; }},
        {"path with backslash", [](LogManager& m) { return m.setLoggerPath(0, "c:\\x\\"); },
         [](LoggerSnapshot& s) { s.path = "c:\\x\\"; }},
    };
    for (const StoreCase& c : cases) {
        LogManager mgr;
        // The expectation starts from a fresh manager's own logger 0.
        LoggerSnapshot want = Peer::Snap(mgr, 0);
        c.expect(want);
        EXPECT_TRUE(c.call(mgr)) << c.what;
        EXPECT_EQ(Peer::Snap(mgr, 0), want) << c.what;
    }
}

TEST(LoggerSettings, HotChangeBoundsTextAndIgnoresUnknownTypes)
{
    LogManager mgr;
    // 8192 characters are refused and the name is left unchanged, while 8191 fit.
    EXPECT_FALSE(mgr.hotChange(0, LOG_DATA_NAME, 0, std::string(8192, 'n')));
    EXPECT_EQ(Peer::Snap(mgr, 0).name, "Main");
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_NAME, 0, std::string(8191, 'n')));
    EXPECT_EQ(Peer::Snap(mgr, 0).name, std::string(8191, 'n'));
    EXPECT_FALSE(mgr.setLoggerName(0, std::string(8192, 'm').c_str()));
    // The added "/" brings the path to 8191 characters, still within the limit.
    EXPECT_TRUE(mgr.setLoggerPath(0, std::string(8190, 'p').c_str()));  // 8191 with its "/"

    LoggerSnapshot before = Peer::Snap(mgr, 0);
    // Unknown change types return true and change nothing.
    for (int type : {0, 11, -1, 1000}) {
        EXPECT_TRUE(mgr.onHotChange(0, static_cast<LogDataType>(type), 4, "x")) << type;
        EXPECT_TRUE(mgr.hotChange(0, static_cast<LogDataType>(type), 4, "x")) << type;
    }
    EXPECT_EQ(Peer::Snap(mgr, 0), before);

    // Every table row of the change types.
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_ENABLE, 0, ""));
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_LEVEL, 4, ""));
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_FILELINE, 0, ""));
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_DISPLAY, 0, ""));
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_OUTFILE, 0, ""));
    // -2 is stored as unsigned: 4294967294.
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_LIMITSIZE, -2, ""));
    // Any nonzero value sets the flag.
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_MONTHDIR, 2, ""));
    // A negative reserve stores 0.
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_RESERVE, -5, ""));
    EXPECT_TRUE(mgr.hotChange(0, LOG_DATA_PATH, 0, "/q/"));
    LoggerSnapshot s = Peer::Snap(mgr, 0);
    EXPECT_FALSE(s.enable);
    EXPECT_EQ(s.level, 4);
    EXPECT_FALSE(s.fileline);
    EXPECT_FALSE(s.display);
    EXPECT_FALSE(s.outfile);
    EXPECT_EQ(s.limitsize, 4294967294u);
    EXPECT_TRUE(s.monthdir);
    EXPECT_EQ(s.reserve, 0);
    EXPECT_EQ(s.path, "/q/");
}

TEST(LoggerSettings, CreateLoggerTrimsKeysAndStopsAtTwenty)
{
    LogManager mgr;
    // A null key is refused.
    EXPECT_EQ(mgr.createLogger(nullptr), -1);
    // The key is trimmed before lookup, so it finds Main at 0 and creates nothing.
    EXPECT_EQ(mgr.createLogger("  Main\t"), 0);
    // A leading byte-order mark is dropped with the blanks and line end.
    EXPECT_EQ(mgr.createLogger("\xEF\xBB\xBF Main\r\n"), 0);
    EXPECT_EQ(Peer::HighestId(mgr), 0);

    // Inner blanks stay: the key and name are "a b".
    EXPECT_EQ(mgr.createLogger(" a b "), 1);
    LoggerSnapshot want;
    want.key = want.name = "a b";
    want.enable = true;
    EXPECT_EQ(Peer::Snap(mgr, 1), want);
    EXPECT_EQ(mgr.findLogger("a b"), 1);

    // An existing key keeps its logger as it is, disabled included.
    ASSERT_TRUE(mgr.enableLogger(1, false));
    // The existing key returns its id and leaves the logger disabled.
    EXPECT_EQ(mgr.createLogger("a b"), 1);
    EXPECT_FALSE(mgr.isLoggerEnable(1));
    // Main is the only enabled logger.
    EXPECT_EQ(mgr.getStatusActiveLoggers(), 1);

    for (int id = 2; id < LOGGER_MAX; ++id) EXPECT_EQ(mgr.createLogger(("k" + std::to_string(id)).c_str()), id);
    // With every id taken, a new key is refused and never recorded.
    EXPECT_EQ(mgr.createLogger("one too many"), -1);
    EXPECT_EQ(mgr.findLogger("one too many"), -1);
    EXPECT_EQ(Peer::HighestId(mgr), LOGGER_MAX - 1);
    // Existing keys are still found when the table is full.
    EXPECT_EQ(mgr.createLogger("k7"), 7);
    // Main plus ids 2 to LOGGER_MAX-1 makes LOGGER_MAX-1 enabled loggers, because "a b" stays
    // disabled.
    EXPECT_EQ(mgr.getStatusActiveLoggers(), LOGGER_MAX - 1);
    EXPECT_TRUE(mgr.enableLogger(LOGGER_MAX - 1, true));
    EXPECT_FALSE(mgr.enableLogger(LOGGER_MAX, true));
}

TEST(TrimLogConfig, Cases)
{
    const struct {
        const char* in;
        const char* extra;
        const char* out;
    } cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"  a  b\t", "", "a  b"},
        {"\xEF\xBB\xBF[Main]", "", "[Main]"},
        {"\xEF\xBB\xBF", "", ""},
        {"\xEF\xBB", "", "\xEF\xBB"},
        {" \xEF\xBB\xBFx", "", "\xEF\xBB\xBFx"},  // a mark after a blank stays
        {"[ Main ]", "[]", "Main"},
        {"[[a] ]", "[]", "a"},
        {"[ ]", "[]", ""},
        {"[a]b]", "[]", "a]b"},
    };
    // Blanks, tabs and line ends are stripped from both ends. Only a full three-byte mark at the
    // very start is dropped. The extra characters ("[]") are stripped together with blanks until
    // another character is reached, so "[a]b]" keeps its inner "]".
    for (const auto& c : cases) {
        std::string line = c.in;
        trimLogConfig(line, c.extra);
        EXPECT_EQ(line, c.out) << "input \"" << c.in << "\"";
    }
}

class LoggingSettingsTest : public LogFolderTest {};

TEST_F(LoggingSettingsTest, ChangesTakeEffectAtTheNextLine)
{
    ASSERT_TRUE(mgr->start());
    // A higher level drops the LOG_DEBUG line.
    ASSERT_TRUE(mgr->setLoggerLevel(0, LOG_ERROR));  // higher
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "dropped");
    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "kept");
    ASSERT_TRUE(mgr->setLoggerLevel(0, LOG_TRACE));  // lower
    KV_LOG_TO(mgr.get(), 0, LOG_TRACE, "trace");
    ASSERT_TRUE(mgr->setLoggerFileLine(0, false));
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "bare");
    // 9 is above every level, so the loop writes nothing.
    ASSERT_TRUE(mgr->setLoggerLevel(0, 9));
    for (int level = LOG_TRACE; level <= LOG_FATAL; ++level) KV_LOG_TO(mgr.get(), 0, level, "never");
    ASSERT_TRUE(mgr->setLoggerLevel(0, LOG_DEBUG));
    ASSERT_TRUE(mgr->setLoggerMonthdir(0, true));
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "in the month folder");
    // With outfile off the line goes to no file.
    ASSERT_TRUE(mgr->setLoggerOutFile(0, false));
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "nowhere");
    mgr->stop();

    auto lines = callerLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("LOG_ERROR kept test_settings.cpp:"), std::string::npos);
    EXPECT_NE(lines[1].find("LOG_TRACE trace test_settings.cpp:"), std::string::npos);
    // fileline off leaves the source file and line off the "bare" line.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 7), " bare\r\n");

    auto month = Lines(ReadFile(folder + MonthFolder() + "cp.log"));
    ASSERT_EQ(month.size(), 1u);
    EXPECT_EQ(month[0].substr(month[0].size() - 21), "in the month folder\r\n");
    // Two start lines, three lines in cp.log and one in the month folder.
    EXPECT_EQ(mgr->getStatusTotalWriteCount(), 6u);  // two start lines, three, one
    EXPECT_EQ(mgr->getStatusTotalPushQueue(), 0u);
    EXPECT_EQ(mgr->getStatusTotalPopQueue(), 0u);
}

TEST_F(LoggingSettingsTest, StatusCountersCountWrittenLines)
{
    EXPECT_EQ(mgr->getStatusActiveLoggers(), 1);
    EXPECT_EQ(mgr->getStatusTotalWriteCount(), 0u);
    EXPECT_EQ(mgr->getStatusTotalWriteBytes(), 0u);
    ASSERT_TRUE(mgr->start());
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "one");
    KV_LOG_TO(mgr.get(), 0, LOG_TRACE, "below the level");
    KV_LOG_TO(mgr.get(), 0, LOG_ERROR, "two");
    mgr->stop();
    // Two start lines plus "one" and "two". The trace line is below the level.
    EXPECT_EQ(mgr->getStatusTotalWriteCount(), 4u);
    EXPECT_EQ(mgr->getStatusTotalWriteBytes(), ReadFile(file()).size());
    EXPECT_EQ(mgr->getStatusTotalPushQueue(), 0u);
    EXPECT_EQ(mgr->getStatusTotalPopQueue(), 0u);
    EXPECT_EQ(mgr->getStatusActiveLoggers(), 0);  // stop disables the loggers
}

TEST_F(LoggingSettingsTest, OutFileOnAgainAfterAFailedOpen)
{
    // The parent of this folder is a regular file, so opening the log file fails.
    ASSERT_TRUE(mgr->setLoggerPath(0, (dir.path + "/missing-parent-file/x").c_str()));
    WriteFile(dir.path + "/missing-parent-file", "in the way");
    ASSERT_TRUE(mgr->start());
    // A failed open turns outfile off.
    EXPECT_FALSE(Peer::Snap(*mgr, 0).outfile);  // the start lines found no file
    ASSERT_TRUE(mgr->setLoggerPath(0, folder.c_str()));
    // A new path does not turn outfile back on.
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "still off");
    ASSERT_TRUE(mgr->setLoggerOutFile(0, true));
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "back");
    mgr->stop();
    auto all = lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find(" back "), std::string::npos);
}

TEST_F(LoggingSettingsTest, KeepTimeDeletesOldFilesButNeverTheOneInUse)
{
    // Sets reserve to 60, well under the age of the entries made one hour ago below.
    ASSERT_TRUE(mgr->setLoggerReserveTime(0, 60));
    ASSERT_TRUE(mgr->start());
    // Each entry pairs a time with a file path.
    auto& history = Peer::History(*mgr, 0);
    ASSERT_EQ(history.size(), 1u);  // the start lines' file
    EXPECT_EQ(history.back().second, file());

    const int64_t longAgo = time(nullptr) - 3600;
    const std::string older = folder + "older.log", oldest = folder + "oldest.log";
    WriteFile(older, "x");
    WriteFile(oldest, "x");

    // A single entry is never deleted; the next line finds two and drops the old one.
    history.assign({{longAgo, older}});
    // The single old entry survives this line, which adds the file in use.
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "one");
    EXPECT_EQ(ReadFile(older), "x");
    ASSERT_EQ(history.size(), 2u);
    // Now two entries: the old one is deleted and dropped.
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "two");
    EXPECT_FALSE(std::ifstream(older).good());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().second, file());

    // The entry of the file in use is as old as the other: only the other goes.
    history.assign({{longAgo, oldest}, {longAgo, file()}});
    // Deletes only the other file. The entry of the file in use stays and gets a newer time.
    KV_LOG_TO(mgr.get(), 0, LOG_DEBUG, "three");
    EXPECT_FALSE(std::ifstream(oldest).good());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back().second, file());
    EXPECT_GT(history.back().first, longAgo);
    mgr->stop();

    auto got = callerLines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[2].find(" three "), std::string::npos);
}

}  // namespace
