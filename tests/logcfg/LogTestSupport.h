// Shared equipment of the logger-settings tests: a look at a logger's settings,
// a manager logging into a temporary folder, and small file helpers.
#ifndef KV_TESTS_LOGTESTSUPPORT_H
#define KV_TESTS_LOGTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Log/LogManager.h"

// The settings of one logger, as plain values.
struct LoggerSnapshot {
    // The values a snapshot starts with; tests compare whole snapshots with operator==.
    std::string key;
    std::string name;
    std::string path = "./log/";
    int level = LOG_DEBUG;
    bool display = true;
    bool outfile = true;
    bool monthdir = false;
    uint32_t limitsize = 100;
    bool enable = false;
    bool fileline = true;
    int64_t reserve = 0;

    auto tie() const
    {
        // Equality compares every field through std::tie, so a new field must be added here or
        // operator== ignores it.
        return std::tie(key, name, path, level, display, outfile, monthdir, limitsize, enable, fileline, reserve);
    }
    bool operator==(const LoggerSnapshot& o) const { return tie() == o.tie(); }
};

inline std::ostream& operator<<(std::ostream& os, const LoggerSnapshot& s)
{
    // Name and path are cut to 40 characters, so failure messages stay readable with very long
    // values such as 8191-character paths.
    return os << "{key=" << s.key << " name=" << s.name.substr(0, 40) << " path=" << s.path.substr(0, 40)
              << " level=" << s.level << " display=" << s.display << " outfile=" << s.outfile
              << " monthdir=" << s.monthdir << " limitsize=" << s.limitsize << " enable=" << s.enable
              << " fileline=" << s.fileline << " reserve=" << s.reserve << "}";
}

// Reads LogManager's members directly (loggerTable, highestId, configByteSum, configPath), so
// tests can check state right after a call.
class LogManagerTestPeer {
public:
    static LoggerSnapshot Snap(const LogManager& m, int id)
    {
        // id is used as an index with no check, so it must name an existing logger.
        const LoggerInfo& i = m.loggerTable[id];
        LoggerSnapshot s;
        s.key = i.key;
        s.name = i.name;
        s.path = i.path;
        s.level = i.level;
        s.display = i.display;
        s.outfile = i.outfile;
        s.monthdir = i.monthdir;
        s.limitsize = i.limitsize;
        s.enable = i.enable;
        s.fileline = i.fileline;
        s.reserve = i.reserve;
        return s;
    }
    static int HighestId(const LogManager& m) { return m.highestId; }
    static uint32_t ByteSum(const LogManager& m) { return m.configByteSum; }
    static std::string ConfigPath(const LogManager& m) { return m.configPath; }
    // Returns a reference, so a test can change the history list in place.
    static std::list<std::pair<int64_t, std::string>>& History(LogManager& m, int id)
    {
        return m.loggerTable[id].historyFiles;
    }
};

inline std::string ReadFile(const std::string& path)
{
    // Binary mode keeps CR LF as written; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    // trunc replaces any earlier contents completely.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces a file in one step, so that a reader sees the old or the new text.
inline void ReplaceFile(const std::string& path, const std::string& text)
{
    WriteFile(path + ".new", text);
    // rename within one folder replaces the target in one step on POSIX, so the old text is never
    // half overwritten.
    std::rename((path + ".new").c_str(), path.c_str());
}

// Lines of a log file, each with its CR LF still on it.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits after each CR LF; text after the last CR LF is dropped, e.g. "a\r\nb" gives the
    // single line "a\r\n".
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos + 2 - start));
    return lines;
}

inline std::string MonthFolder()
{
    // Uses the current local time, so it matches the logger only when both run in the same month.
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char text[32];
    snprintf(text, sizeof(text), "%04d_%02d/", t.tm_year + 1900, t.tm_mon + 1);
    return text;
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kvlogcfg.XXXXXX";
        // mkdtemp fills in the XXXXXX in the array, and the result is copied into path.
        path = mkdtemp(tmpl);
    }
    // Removes the whole tree with the path in single quotes; this runs after the members declared
    // later in LogFolderTest are destroyed.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// A manager of its own, logging into a temporary folder as "cp".
class LogFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh manager per test, held by unique_ptr so a test can destroy it early with reset.
        mgr = std::make_unique<LogManager>();
        // The trailing "/" lets file() simply append "cp.log".
        folder = dir.path + "/logs/";
        ASSERT_TRUE(mgr->setLoggerPath(0, folder.c_str()));
        ASSERT_TRUE(mgr->setLoggerName(0, "cp"));
    }
    std::string file() const { return folder + "cp.log"; }
    std::vector<std::string> lines() const { return Lines(ReadFile(file())); }
    // Lines after the writer thread's two start lines.
    std::vector<std::string> callerLines() const
    {
        auto all = lines();
        // With fewer than three lines the result is empty.
        return all.size() > 2 ? std::vector<std::string>(all.begin() + 2, all.end()) : std::vector<std::string>{};
    }

    // Declared before mgr, so the manager is destroyed and its writer ended before the folder is
    // removed.
    TempDir dir;
    std::string folder;
    std::unique_ptr<LogManager> mgr;
};

#endif
