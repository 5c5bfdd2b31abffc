// The filter's logging facility: levels, the log record and the manager
// interface that every component logs through (always logger 0).
#ifndef KV_LOG_ILOGMANAGER_H
#define KV_LOG_ILOGMANAGER_H

#include <cstdint>
#include <cstdio>
#include <ctime>

// Ordered by severity: a line is kept when its level is at least the logger's level, so a logger
// at LOG_TRACE keeps everything and one at LOG_ERROR keeps only error, alarm and fatal lines.
enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_ALARM = 5,
    LOG_FATAL = 6,
};

// int-based: a setting of a type the manager does not know is ignored.
enum LogDataType : int {
    // A record of type LOG_DATA_LINE is a log line to write; the writer thread hands a record of
    // any other type to onHotChange as a setting change instead of writing it.
    LOG_DATA_LINE = 0,
    LOG_DATA_ENABLE = 1,
    LOG_DATA_NAME = 2,
    LOG_DATA_PATH = 3,
    LOG_DATA_LEVEL = 4,
    LOG_DATA_FILELINE = 5,
    LOG_DATA_DISPLAY = 6,
    LOG_DATA_OUTFILE = 7,
    LOG_DATA_LIMITSIZE = 8,
    LOG_DATA_MONTHDIR = 9,
    LOG_DATA_RESERVE = 10,
};

// Size of the manager's logger table; logger 0 is the Main logger.
constexpr int LOGGER_MAX = 20;
// Size of the whole record text, header included; pushLog keeps the last three bytes for "\r\n"
// and a terminator, so at most 8189 bytes of text remain.
constexpr int LOG_CONTENT_SIZE = 8192;
constexpr int LOG_LEVEL_COUNT = 7;

extern const char* const LOG_STRING[LOG_LEVEL_COUNT];
// Byte lengths of the LOG_STRING names, so the header is copied without scanning; the two tables
// change together.
extern const int LOG_STRING_LEN[LOG_LEVEL_COUNT];

// One log record; recycled through the manager's record pool.
struct LogData {
    // Index into the manager's logger table.
    int32_t loggerId;
    int32_t dataType;   // LogDataType
    // Numeric value of a setting record; 0 for a log line.
    int32_t typeValue;
    int32_t logLevel;
    // Taken from gettimeofday when the record is made; the day of the line and the file it goes to
    // are chosen from this value, not from the time of writing.
    int64_t timeSec;
    uint32_t millis;
    // Kernel thread id of the thread that called makeLogData.
    uint32_t threadId;
    // Bytes of content in use, header included; the terminator added by pushLog is not counted.
    int32_t contentLen;
    char content[LOG_CONTENT_SIZE];
};

class ILogManager {
public:
    // Returns one process-wide LogManager, a function-local static built on the first call.
    static ILogManager* getInstance();

    virtual ~ILogManager() = default;

    virtual bool config(const char* path) = 0;
    virtual bool configFromString(const char* text) = 0;
    virtual int createLogger(const char* key) = 0;
    // Returns once the writer thread signals that it started, or false if that takes longer than
    // 3000 ms.
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual int findLogger(const char* key) = 0;
    // Check made before formatting: false while the manager is not running, the logger is disabled
    // or the level is below the logger's level.
    virtual bool prePushLog(int loggerId, int level) = 0;
    // Takes ownership of log: the record goes back to the pool on every path, also when it is
    // refused.
    virtual bool pushLog(LogData* log, const char* file, int line) = 0;
    virtual bool enableLogger(int loggerId, bool enable) = 0;
    virtual bool setLoggerName(int loggerId, const char* name) = 0;
    virtual bool setLoggerPath(int loggerId, const char* path) = 0;
    virtual bool setLoggerLevel(int loggerId, int level) = 0;
    virtual bool setLoggerFileLine(int loggerId, bool enable) = 0;
    virtual bool setLoggerDisplay(int loggerId, bool enable) = 0;
    virtual bool setLoggerOutFile(int loggerId, bool enable) = 0;
    virtual bool setLoggerLimitsize(int loggerId, unsigned int limitsize) = 0;
    virtual bool setLoggerMonthdir(int loggerId, bool enable) = 0;
    virtual bool setLoggerReserveTime(int loggerId, long long sec) = 0;
    virtual bool setAutoUpdate(int interval) = 0;
    virtual bool updateConfig() = 0;
    virtual bool isLoggerEnable(int loggerId) = 0;
    virtual unsigned long long getStatusTotalWriteCount() = 0;
    virtual unsigned long long getStatusTotalWriteBytes() = 0;
    virtual unsigned long long getStatusTotalPushQueue() = 0;
    virtual unsigned long long getStatusTotalPopQueue() = 0;
    virtual int getStatusActiveLoggers() = 0;
    // Returns a pooled record whose content already holds the date, time, thread and level header,
    // or null without memory.
    virtual LogData* makeLogData(int loggerId, int level) = 0;
    // Returns log to the pool, or deletes it when the pool is full; null is ignored.
    virtual void freeLogData(LogData* log) = 0;
};

// The log call. A line below the logger's level is not even formatted; a
// line without memory for its record is dropped. It never throws.
#define KV_LOG_TO(mgr, id, level, ...)                                                  \
    do {                                                                                \
        ILogManager* kvLogMgr_ = (mgr);                                                 \
        if (kvLogMgr_->prePushLog((id), (level))) {                                     \
            LogData* kvLogRec_ = kvLogMgr_->makeLogData((id), (level));                 \
            if (kvLogRec_ != nullptr) {                                                 \
                int kvLogRoom_ = LOG_CONTENT_SIZE - kvLogRec_->contentLen;              \
                int kvLogN_ = snprintf(kvLogRec_->content + kvLogRec_->contentLen,      \
                                       static_cast<size_t>(kvLogRoom_), __VA_ARGS__);   \
                if (kvLogN_ < 0) kvLogN_ = 0;                                           \
                if (kvLogN_ > kvLogRoom_) kvLogN_ = kvLogRoom_;                         \
                kvLogRec_->contentLen += kvLogN_;                                       \
                kvLogMgr_->pushLog(kvLogRec_, __FILE__, __LINE__);                      \
            }                                                                           \
        }                                                                               \
    } while (0)

// Every log call of the filter goes to logger 0, the main logger.
#define KV_LOG(level, ...) KV_LOG_TO(ILogManager::getInstance(), 0, level, __VA_ARGS__)

#endif
