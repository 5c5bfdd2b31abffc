// The date and time of a log line around local midnight and on the days the
// clock changes, with the wall clock set by the test.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "../logcfg/LogTestSupport.h"

namespace {

// Microseconds since the epoch that gettimeofday reports; 0 for the real clock.
std::atomic<long long> g_clockUsec{0};

}  // namespace

// Takes the place of the C library's gettimeofday for the whole test program.
extern "C" int gettimeofday(struct timeval* tv, void*) noexcept
{
    long long usec = g_clockUsec.load();
    if (usec == 0) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        usec = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    tv->tv_sec = static_cast<time_t>(usec / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(usec % 1000000);
    return 0;
}

namespace {

// Central European time, written as a rule so that no zone files are needed:
// summer time from the last Sunday of March, 02:00, to the last Sunday of
// October, 03:00.
const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Seconds since the epoch of a UTC date and time.
long long Utc(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<long long>(timegm(&t));
}

class LogDateTest : public ::testing::Test {
protected:
    void SetUp() override { UseZone(kBerlin); }
    void TearDown() override
    {
        g_clockUsec = 0;
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

    // The date and time of the prefixes that makeLogData writes at each of
    // the moments, on a thread of their own: its day cache starts empty.
    std::vector<std::string> Stamps(const std::vector<long long>& usecs)
    {
        std::vector<std::string> out;
        std::thread([&] {
            for (long long usec : usecs) {
                g_clockUsec = usec;
                LogData* rec = mgr.makeLogData(0, LOG_DEBUG);
                out.emplace_back(rec->content, 23);
                mgr.freeLogData(rec);
            }
        }).join();
        return out;
    }

    LogManager mgr;
    std::string oldTz = getenv("TZ") ? getenv("TZ") : "";
    bool hadTz = getenv("TZ") != nullptr;
};

TEST_F(LogDateTest, DateAndTimeAroundMidnightAndTheClockChanges)
{
    const long long s = 1000000;
    const struct {
        const char* what;
        std::vector<long long> usecs;
        std::vector<std::string> stamps;
    } cases[] = {
        {"midnight of a summer day",
         {Utc(2021, 6, 1, 21, 59, 59) * s + 999000, Utc(2021, 6, 1, 22, 0, 0) * s},
         {"2021-06-01 23:59:59.999", "2021-06-02 00:00:00.000"}},
        {"midnight of a winter day",
         {Utc(2021, 1, 14, 22, 59, 59) * s + 999999, Utc(2021, 1, 14, 23, 0, 0) * s + 7000},
         {"2021-01-14 23:59:59.999", "2021-01-15 00:00:00.007"}},
        {"midnight before the clock goes forward",
         {Utc(2021, 3, 27, 22, 59, 59) * s, Utc(2021, 3, 27, 23, 0, 0) * s},
         {"2021-03-27 23:59:59.000", "2021-03-28 00:00:00.000"}},
        {"midnight before the clock goes back",
         {Utc(2021, 10, 30, 21, 59, 59) * s, Utc(2021, 10, 30, 22, 0, 0) * s},
         {"2021-10-30 23:59:59.000", "2021-10-31 00:00:00.000"}},
        // The time of day counts from midnight: after a change it is off the
        // clock by the size of the change, the date stays right.
        {"starting after the clock went forward", {Utc(2021, 3, 28, 1, 0, 0) * s}, {"2021-03-28 02:00:00.000"}},
        {"starting after the clock went back", {Utc(2021, 10, 31, 9, 0, 0) * s}, {"2021-10-31 11:00:00.000"}},
        {"spanning the change forward",
         {Utc(2021, 3, 28, 0, 59, 59) * s, Utc(2021, 3, 28, 1, 0, 0) * s},
         {"2021-03-28 01:59:59.000", "2021-03-28 02:00:00.000"}},
        {"spanning the change back",
         {Utc(2021, 10, 31, 0, 59, 59) * s, Utc(2021, 10, 31, 1, 0, 0) * s},
         {"2021-10-31 02:59:59.000", "2021-10-31 03:00:00.000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Stamps(c.usecs), c.stamps) << c.what;
}

// A zone whose summer time begins on the first of a month: the line and the
// month folder of the file carry that day.
TEST_F(LogDateTest, FirstLineAfterAChangeOnTheFirstOfAMonth)
{
    UseZone("CET-1CEST,J91/2,M10.5.0/3");  // forward at 02:00 on 1 April
    g_clockUsec = Utc(2021, 4, 1, 1, 0, 0) * 1000000LL;  // 03:00 summer time
    TempDir dir;
    ASSERT_TRUE(mgr.setLoggerPath(0, (dir.path + "/").c_str()));
    ASSERT_TRUE(mgr.setLoggerName(0, "cp"));
    ASSERT_TRUE(mgr.setLoggerMonthdir(0, true));
    ASSERT_TRUE(mgr.start());
    KV_LOG_TO(&mgr, 0, LOG_DEBUG, "first");
    mgr.stop();
    auto lines = Lines(ReadFile(dir.path + "/2021_04/cp.log"));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_EQ(line.substr(0, 23), "2021-04-01 02:00:00.000") << line;
    EXPECT_NE(lines[2].find(" LOG_DEBUG first "), std::string::npos);
}

}  // namespace
