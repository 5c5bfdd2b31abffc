// Placeholder manager: drops every line until the real facility lands.
#include "Log/ILogManager.h"

const char* const LOG_STRING[LOG_LEVEL_COUNT] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                                 "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
const int LOG_STRING_LEN[LOG_LEVEL_COUNT] = {9, 9, 8, 8, 9, 9, 9};

namespace {
class NullLogManager : public ILogManager {
public:
    bool config(const char*) override { return false; }
    bool configFromString(const char*) override { return true; }
    int createLogger(const char*) override { return -1; }
    bool start() override { return false; }
    bool stop() override { return false; }
    int findLogger(const char*) override { return -1; }
    bool prePushLog(int, int) override { return false; }
    bool pushLog(LogData* log, const char*, int) override { delete log; return false; }
    bool enableLogger(int, bool) override { return false; }
    bool setLoggerName(int, const char*) override { return false; }
    bool setLoggerPath(int, const char*) override { return false; }
    bool setLoggerLevel(int, int) override { return false; }
    bool setLoggerFileLine(int, bool) override { return false; }
    bool setLoggerDisplay(int, bool) override { return false; }
    bool setLoggerOutFile(int, bool) override { return false; }
    bool setLoggerLimitsize(int, unsigned int) override { return false; }
    bool setLoggerMonthdir(int, bool) override { return false; }
    bool setLoggerReserveTime(int, long long) override { return false; }
    bool setAutoUpdate(int) override { return true; }
    bool updateConfig() override { return false; }
    bool isLoggerEnable(int) override { return false; }
    unsigned long long getStatusTotalWriteCount() override { return 0; }
    unsigned long long getStatusTotalWriteBytes() override { return 0; }
    unsigned long long getStatusTotalPushQueue() override { return 0; }
    unsigned long long getStatusTotalPopQueue() override { return 0; }
    int getStatusActiveLoggers() override { return 0; }
    LogData* makeLogData(int, int) override { return new LogData(); }
    void freeLogData(LogData* log) override { delete log; }
};
}  // namespace

ILogManager* ILogManager::getInstance()
{
    static NullLogManager instance;
    return &instance;
}
