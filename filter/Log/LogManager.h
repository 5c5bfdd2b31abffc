// The logging manager: loggers, locks, record pool and the writer thread.
#ifndef KV_LOG_LOGMANAGER_H
#define KV_LOG_LOGMANAGER_H

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "Log/ILogManager.h"
#include "Log/LogFileHandler.h"
#include "Log/LogHelpers.h"

constexpr size_t LOG_POOL_MAX = 200;

// Drops a leading UTF-8 byte-order mark, then CR, LF, tab, blank and the
// characters of extra from both ends of line.
void trimLogConfig(std::string& line, const std::string& extra = std::string());

// Settings and file state of one logger. The fields that other threads read
// without a lock are atomics; name and path change only under lineLock.
struct LoggerInfo {
    std::string key;
    std::string name;
    std::string path = "./log/";
    std::atomic<int> level{LOG_DEBUG};
    std::atomic<bool> display{true};
    std::atomic<bool> outfile{true};
    std::atomic<bool> monthdir{false};
    std::atomic<uint32_t> limitsize{100};  // MiB
    std::atomic<bool> enable{false};
    std::atomic<bool> fileline{true};
    std::atomic<int64_t> reserve{0};  // seconds old files are kept; 0 = never deleted
    int64_t fileDayStart = 0;
    uint32_t writtenBytes = 0;
    LogFileHandler fileHandle;
    std::list<std::pair<int64_t, std::string>> historyFiles;
};

class LogManager : public ThreadHelper, public ILogManager {
public:
    LogManager();
    ~LogManager() override;

    void run() override;

    bool config(const char* path) override;
    bool configFromString(const char* text) override;
    int createLogger(const char* key) override;
    bool start() override;
    bool stop() override;
    bool prePushLog(int loggerId, int level) override;
    bool pushLog(LogData* log, const char* file, int line) override;
    int findLogger(const char* key) override;
    bool enableLogger(int loggerId, bool enable) override;
    bool setLoggerName(int loggerId, const char* name) override;
    bool setLoggerPath(int loggerId, const char* path) override;
    bool setLoggerLevel(int loggerId, int level) override;
    bool setLoggerFileLine(int loggerId, bool enable) override;
    bool setLoggerDisplay(int loggerId, bool enable) override;
    bool setLoggerOutFile(int loggerId, bool enable) override;
    bool setLoggerLimitsize(int loggerId, unsigned int limitsize) override;
    bool setLoggerMonthdir(int loggerId, bool enable) override;
    bool setLoggerReserveTime(int loggerId, long long sec) override;
    bool setAutoUpdate(int interval) override;
    bool updateConfig() override;
    bool isLoggerEnable(int loggerId) override;
    unsigned long long getStatusTotalWriteCount() override;
    unsigned long long getStatusTotalWriteBytes() override;
    unsigned long long getStatusTotalPushQueue() override;
    unsigned long long getStatusTotalPopQueue() override;
    int getStatusActiveLoggers() override;
    LogData* makeLogData(int loggerId, int level) override;
    void freeLogData(LogData* log) override;

    bool openLogger(LogData* log);
    bool closeLogger(int loggerId);
    bool hotChange(int loggerId, LogDataType type, int num, const std::string& text);
    bool onHotChange(int loggerId, LogDataType type, int num, const std::string& text);
    bool configFromStringImpl(const std::string& text, bool updateOnly);

private:
    friend class LogManagerTestPeer;

    bool validId(int loggerId) const { return loggerId >= 0 && loggerId <= highestId; }
    // Key lookup and logger creation; the caller holds configLock.
    int findLoggerLocked(const std::string& key) const;
    int createLoggerLocked(const char* key);
    bool readConfigFile(const std::string& path, std::string& text);
    // A text setting of logger 0..highestId, under 8192 bytes with its ending.
    bool setLoggerText(int loggerId, LogDataType type, const char* text);
    void showColorText(const char* text, int level);
    bool popLog(LogData*& log);
    void writeStartLines();

    std::atomic<bool> running{false};
    SemHelper startSignal;
    std::atomic<int> autoUpdateSeconds{0};
    uint32_t configByteSum = 0;
    std::string configPath;
    std::map<std::string, int> idsByKey;
    std::atomic<int> highestId{0};
    // Serialises the configuration calls, key lookups and logger creation
    // (the writer thread re-reads the configuration file on its own).
    LockHelper configLock;
    LoggerInfo loggerTable[LOGGER_MAX];

    char gapLine[256] = {};
    LockHelper lineLock;
    std::queue<LogData*> lineQueue;
    std::atomic<uint64_t> pushCount{0};

    char gapPool[256] = {};
    LockHelper poolLock;
    std::vector<LogData*> freeRecords;

    char gapWriter[256] = {};
    std::queue<LogData*> writerQueue;
    std::atomic<uint64_t> popCount{0};
    std::atomic<uint64_t> writeCount{0};
    std::atomic<uint64_t> writeBytes{0};
};

#endif
