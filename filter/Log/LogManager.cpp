/*
 * Implements the logger as one process-wide LogManager with a table of loggers, a pool of LogData
 * records and a writer thread. makeLogData takes a record and writes its header, the caller
 * appends text, and pushLog adds file:line and "\r\n", then writes the line itself, opening and
 * closing the file for that line. openLogger picks the file by day, size limit and month folder
 * and deletes files kept longer than the reserve time. The writer thread drains lineQueue through
 * popLog, applies setting records, flushes files and at stop closes every logger. configLock
 * guards configuration, poolLock the pool and lineLock the files and the queue.
 */
#include "Log/LogManager.h"

#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "Log/LogStream.h"

const char* const LOG_STRING[LOG_LEVEL_COUNT] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                                 "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
// Byte lengths of the LOG_STRING entries; "LOG_INFO", for example, is 8.
const int LOG_STRING_LEN[LOG_LEVEL_COUNT] = {9, 9, 8, 8, 9, 9, 9};

// Day cache of makeLogData: the current day at 00:00:00, per thread.
static thread_local struct tm g_tt;
// Starts at 0, so the first record of each thread computes its midnight; later records reuse it
// while they fall inside that day.
static thread_local time_t g_curDayTime;

namespace {

// Success of opendir counts as a directory, so a link to a directory counts too.
bool IsDirectory(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

// Creates a folder chain level by level; stops at the first mkdir that fails.
void CreateFolder(const std::string& folder)
{
    if (folder.empty()) return;
    std::string text = folder;
    for (char& c : text)
        if (c == '\\') c = '/';
    // A final slash makes the last part be created too: "a/b" becomes "a/b/", so "a" and then
    // "a/b" are checked; the empty prefix before a leading '/' is skipped.
    if (text.back() != '/') text += '/';
    for (size_t pos = text.find('/'); pos != std::string::npos; pos = text.find('/', pos + 1)) {
        std::string prefix = text.substr(0, pos);
        if (prefix.empty()) continue;
        if (!IsDirectory(prefix) && mkdir(prefix.c_str(), 0777) != 0) return;
    }
}

// Local midnight of the day of t; day receives that date at 00:00:00.
// mktime decides on summer time itself: on a clock-change day midnight
// keeps the offset it had, not the one of t.
time_t LocalMidnight(time_t t, struct tm& day)
{
    localtime_r(&t, &day);
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    return mktime(&day);
}

}  // namespace

ILogManager* ILogManager::getInstance()
{
    static LogManager instance;
    return &instance;
}

LogManager::LogManager()
{
    // Logger 0 exists and is enabled before any configuration, so KV_LOG lines are kept once start
    // has run.
    loggerTable[0].enable = true;
    loggerTable[0].key = "Main";
    loggerTable[0].name = "Main";
    idsByKey["Main"] = 0;
}

LogManager::~LogManager()
{
    if (running) stop();
    // Records pooled without a start and stop are released here.
    for (LogData* record : freeRecords) delete record;
    freeRecords.clear();
    for (int id = LOGGER_MAX - 1; id >= 0; --id) {
        loggerTable[id].historyFiles.clear();
        loggerTable[id].fileHandle.close();
    }
}

bool LogManager::start()
{
    if (running) return false;
    // The semaphore is made again at 0, so start waits only for the signal of this run.
    startSignal.create(0);
    // threadProc receives this as a ThreadHelper and calls run().
    if (pthread_create(&threadHandle, nullptr, threadProc, static_cast<ThreadHelper*>(this)) != 0)
        return false;
    return startSignal.wait(3000);
}

bool LogManager::stop()
{
    if (!running) return false;
    // Once running is cleared, run() returns as soon as lineQueue is empty; the join waits for
    // that.
    running = false;
    pthread_join(threadHandle, nullptr);
    poolLock.lock();
    for (LogData* record : freeRecords) delete record;
    freeRecords.clear();
    poolLock.unLock();
    return true;
}

void LogManager::writeStartLines()
{
    // Logs through this manager and not through getInstance.
    KV_LOG_TO(this, 0, LOG_ALARM, "-----------------  logger thread started!   ----------------------------");
    for (int id = 0; id <= highestId; ++id) {
        LoggerInfo& info = loggerTable[id];
        // Each line here goes to logger 0, so its level check is made for every entry.
        if (!info.enable || !prePushLog(0, LOG_ALARM)) continue;
        // Name and path change under lineLock; take a copy to write from.
        std::string key, name, path;
        lineLock.lock();
        try {
            key = info.key;
            name = info.name;
            path = info.path;
        } catch (const std::bad_alloc&) {
            lineLock.unLock();
            continue;
        }
        lineLock.unLock();
        LogData* record = makeLogData(0, LOG_ALARM);
        if (!record) continue;
        LogStream ls(record->content + record->contentLen, record->content + LOG_CONTENT_SIZE);
        ls.writeString("logger id=").writeLongLong(id);
        ls.writeString(" key=").writeString(key.c_str());
        ls.writeString(" name=").writeString(name.c_str());
        ls.writeString(" path=").writeString(path.c_str());
        ls.writeString(" level=").writeLongLong(info.level);
        ls.writeString(" display=").writeString(info.display ? "true" : "false");
        record->contentLen += static_cast<int32_t>(ls.written());
        pushLog(record, __FILE__, __LINE__);
    }
}

void LogManager::run()
{
    // Set in the thread before the start signal, so prePushLog accepts the start lines and start
    // returns with running true.
    running = true;
    writeStartLines();
    startSignal.post();

    // Lines written per logger since the last flush: files are flushed once per pass, not once per
    // line.
    int needFlush[LOGGER_MAX] = {};
    time_t lastUpdate = time(nullptr);
    for (;;) {
        LogData* record = nullptr;
        while (popLog(record)) {
            int id = record->loggerId;
            if (validId(id)) {
                LoggerInfo& info = loggerTable[id];
                if (record->dataType != LOG_DATA_LINE) {
                    // Ends the text so onHotChange can read it as a C string inside the buffer.
                    record->content[LOG_CONTENT_SIZE - 1] = '\0';
                    onHotChange(id, static_cast<LogDataType>(record->dataType), record->typeValue,
                                record->content);
                    lineLock.lock();
                    // The file is closed so the next line opens it again under the new setting.
                    closeLogger(id);
                    lineLock.unLock();
                } else {
                    ++popCount;
                    // Checked again: a setting may have changed since the line was queued.
                    if (info.enable && record->logLevel >= info.level) {
                        if (info.outfile) {
                            lineLock.lock();
                            try {
                                if (openLogger(record)) {
                                    if (record->contentLen > 0 && info.fileHandle.isOpen())
                                        info.fileHandle.write(
                                            record->content,
                                            static_cast<size_t>(record->contentLen));
                                    info.writtenBytes += static_cast<uint32_t>(record->contentLen);
                                    ++needFlush[id];
                                }
                            } catch (const std::bad_alloc&) {
                                // Without memory to open the file the line is dropped.
                            }
                            lineLock.unLock();
                        }
                        ++writeCount;
                        writeBytes += static_cast<uint64_t>(record->contentLen);
                    }
                }
            }
            freeLogData(record);
        }

        for (int id = 0; id <= highestId; ++id) {
            LoggerInfo& info = loggerTable[id];
            if (info.enable) {
                if (needFlush[id] > 0) {
                    info.fileHandle.flush();
                    needFlush[id] = 0;
                }
            } else {
                // A line of another thread may have opened it meanwhile: look under the lock.
                lineLock.lock();
                info.fileHandle.close();
                lineLock.unLock();
            }
        }

        // About one pass every 50 ms, so a queued line can wait that long.
        usleep(50 * 1000);

        // The thread stops only after running is cleared and the queue is empty; every enabled
        // logger is then disabled and closed.
        if (!running && lineQueue.empty()) {
            lineLock.lock();
            for (int id = 0; id <= highestId; ++id) {
                if (loggerTable[id].enable) {
                    loggerTable[id].enable = false;
                    closeLogger(id);
                }
            }
            lineLock.unLock();
            return;
        }

        // With 0 the file is never reread; with 60, updateConfig runs on the first pass at least
        // 61 whole seconds after the last one.
        if (autoUpdateSeconds != 0 && time(nullptr) - lastUpdate > autoUpdateSeconds) {
            updateConfig();
            lastUpdate = time(nullptr);
        }
    }
}

bool LogManager::popLog(LogData*& log)
{
    // The shared lineQueue is swapped with the private writerQueue under lineLock only when the
    // private one is empty, and emptiness is checked again under the lock; popping then needs no
    // lock.
    if (writerQueue.empty() && !lineQueue.empty()) {
        lineLock.lock();
        if (lineQueue.empty()) {
            lineLock.unLock();
            return false;
        }
        std::swap(lineQueue, writerQueue);
        lineLock.unLock();
    }
    if (writerQueue.empty()) return false;
    log = writerQueue.front();
    writerQueue.pop();
    return true;
}

int LogManager::findLogger(const char* key)
{
    if (!key) return -1;
    configLock.lock();
    int id = findLoggerLocked(key);
    configLock.unLock();
    return id;
}

int LogManager::findLoggerLocked(const std::string& key) const
{
    auto it = idsByKey.find(key);
    return it == idsByKey.end() ? -1 : it->second;
}

bool LogManager::setLoggerText(int loggerId, LogDataType type, const char* text)
{
    // A null or empty text is refused.
    if (!validId(loggerId) || !text || !*text) return false;
    std::string value = text;
    // A path always ends in a separator so openLogger can append the month folder and the name:
    // "logs" becomes "logs/".
    if (type == LOG_DATA_PATH && value.back() != '/' && value.back() != '\\') value += '/';
    return hotChange(loggerId, type, 0, value);
}

bool LogManager::setLoggerName(int loggerId, const char* name)
{
    return setLoggerText(loggerId, LOG_DATA_NAME, name);
}

bool LogManager::setLoggerPath(int loggerId, const char* path)
{
    return setLoggerText(loggerId, LOG_DATA_PATH, path);
}

bool LogManager::prePushLog(int loggerId, int level)
{
    // No line is formatted before start or after stop.
    if (!validId(loggerId) || !running) return false;
    const LoggerInfo& info = loggerTable[loggerId];
    return info.enable && level >= info.level;
}

LogData* LogManager::makeLogData(int loggerId, int level)
{
    LogData* record = nullptr;
    // The pool is looked at only under its lock: another thread may be
    // taking or returning a record at the same moment.
    poolLock.lock();
    if (!freeRecords.empty()) {
        record = freeRecords.back();
        freeRecords.pop_back();
    }
    poolLock.unLock();
    // Without a pooled record a new one is allocated, and null is returned when that fails.
    if (!record) record = new (std::nothrow) LogData;
    if (!record) return nullptr;

    record->loggerId = loggerId;
    record->logLevel = level;
    record->dataType = LOG_DATA_LINE;
    record->typeValue = 0;
    record->contentLen = 0;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    record->timeSec = tv.tv_sec;
    record->millis = static_cast<uint32_t>(tv.tv_usec / 1000);
    record->threadId = static_cast<uint32_t>(syscall(SYS_gettid));

    // Recomputed when the time leaves [midnight, midnight + 86399]; a line at 23:59:59 and then
    // one at 00:00:00 recompute on the second.
    if (record->timeSec < g_curDayTime || record->timeSec > g_curDayTime + 86399)
        g_curDayTime = LocalMidnight(static_cast<time_t>(record->timeSec), g_tt);
    // Seconds since midnight: 45296 is written as 12:34:56.
    long long s = record->timeSec - g_curDayTime;

    LogStream ls(record->content, record->content + LOG_CONTENT_SIZE);
    ls.writeULongLong(static_cast<unsigned long long>(g_tt.tm_year + 1900), 4).writeChar('-');
    ls.writeULongLong(static_cast<unsigned long long>(g_tt.tm_mon + 1), 2).writeChar('-');
    ls.writeULongLong(static_cast<unsigned long long>(g_tt.tm_mday), 2).writeChar(' ');
    ls.writeULongLong(static_cast<unsigned long long>(s / 3600), 2).writeChar(':');
    ls.writeULongLong(static_cast<unsigned long long>((s % 3600) / 60), 2).writeChar(':');
    ls.writeULongLong(static_cast<unsigned long long>(s % 60), 2).writeChar('.');
    ls.writeULongLong(record->millis, 3).writeChar(' ').writeChar('[');
    ls.writeULongLong(record->threadId, 4).writeChar(']').writeChar(' ');
    ls.writeString(LOG_STRING[level], static_cast<size_t>(LOG_STRING_LEN[level])).writeChar(' ');
    record->contentLen = static_cast<int32_t>(ls.written());
    return record;
}

void LogManager::showColorText(const char*, int)
{
    // Console output is never written: standard output carries printer data.
}

bool LogManager::pushLog(LogData* log, const char* file, int line)
{
    int id = log->loggerId;
    // Checked again, as the logger may have changed since prePushLog; a refused record is still
    // freed.
    if (!validId(id) || !running || !loggerTable[id].enable || log->logLevel < loggerTable[id].level) {
        freeLogData(log);
        return false;
    }
    LoggerInfo& info = loggerTable[id];

    if (file && info.fileline) {
        const char* name = file;
        for (const char* p = file; *p; ++p)
            if (*p == '/' || *p == '\\') name = p + 1;
        LogStream ls(log->content + log->contentLen, log->content + LOG_CONTENT_SIZE);
        ls.writeChar(' ').writeString(name).writeChar(':').writeLongLong(line, 0);
        log->contentLen += static_cast<int32_t>(ls.written());
    }

    if (log->contentLen > LOG_CONTENT_SIZE - 3) log->contentLen = LOG_CONTENT_SIZE - 3;
    log->content[log->contentLen] = '\r';
    log->content[log->contentLen + 1] = '\n';
    log->content[log->contentLen + 2] = '\0';
    log->contentLen += 2;

    bool written = true;
    // The calling thread writes the line itself and closeLogger closes the file right after, which
    // runs the fsync in LogFileHandler::close.
    if (info.outfile) {
        lineLock.lock();
        // Opening takes a few small strings: without memory for them the
        // line is dropped, as a log call never fails its caller.
        try {
            if (openLogger(log)) {
                if (log->contentLen > 0 && info.fileHandle.isOpen())
                    info.fileHandle.write(log->content, static_cast<size_t>(log->contentLen));
                info.writtenBytes += static_cast<uint32_t>(log->contentLen);
                closeLogger(id);
                // The totals count only lines whose file was opened.
                ++writeCount;
                writeBytes += static_cast<uint64_t>(log->contentLen);
            }
        } catch (const std::bad_alloc&) {
            closeLogger(id);
            written = false;
        }
        lineLock.unLock();
    }
    freeLogData(log);
    return written;
}

bool LogManager::openLogger(LogData* log)
{
    int id = log->loggerId;
    if (!validId(id)) return false;
    LoggerInfo& info = loggerTable[id];
    if (!info.enable || !info.outfile || log->logLevel < info.level) return false;

    // A line outside the day of the open file closes it, so the file chosen below is the one for
    // the line's day.
    if (log->timeSec < info.fileDayStart || log->timeSec - info.fileDayStart > 86399) {
        info.fileHandle.close();
    } else if (info.writtenBytes > static_cast<uint32_t>(info.limitsize.load() << 20)) {
        info.fileHandle.close();
    } else if (info.fileHandle.isOpen()) {
        return true;
    }

    info.writtenBytes = 0;
    struct tm day;
    // The day of this line becomes the day of the file, checked against the next lines.
    info.fileDayStart = LocalMidnight(static_cast<time_t>(log->timeSec), day);

    // Every level from the log folder down must be a directory of this
    // account, not a link: nothing is made, entered or written below one.
    std::string folder = info.path;
    if (!IsDirectory(folder)) CreateFolder(folder);
    bool own = LogFolderIsOwnDirectory(folder);
    if (info.monthdir) {
        char month[32];
        snprintf(month, sizeof(month), "%04d_%02d/", day.tm_year + 1900, day.tm_mon + 1);
        folder += month;
        if (own && !IsDirectory(folder)) CreateFolder(folder);
        own = own && LogFolderIsOwnDirectory(folder);
    }

    std::string filePath = folder + info.name + ".log";
    // Without its own folder the file is not opened, and len of -1 takes the failure path.
    long len = own ? info.fileHandle.open(filePath.c_str(), "ab") : -1;
    if (!info.fileHandle.isOpen() || len < 0) {
        info.fileHandle.close();
        // After a failed open outfile is off, so later lines of this logger skip the file.
        info.outfile = false;
        return false;
    }
    // The size count starts from the existing length, since the file is opened for appending.
    info.writtenBytes = static_cast<uint32_t>(len);

    // With a reserve time in seconds, opened paths are listed with the time they were opened, and
    // files whose entry is older than now minus reserve are deleted; pruning starts only when the
    // list holds more than one entry.
    int64_t reserve = info.reserve;
    if (reserve > 0) {
        int64_t now = time(nullptr);
        if (info.historyFiles.size() > 1) {
            while (!info.historyFiles.empty() && info.historyFiles.front().first < now - reserve) {
                // The file just opened takes this line, however old its entry.
                if (info.historyFiles.front().second != filePath)
                    LogFileHandler::removeFile(info.historyFiles.front().second.c_str());
                info.historyFiles.pop_front();
            }
        }
        // Opening the same file again does not add a second entry for it.
        if (info.historyFiles.empty() || info.historyFiles.back().second != filePath)
            info.historyFiles.emplace_back(now, filePath);
    }
    return true;
}

bool LogManager::closeLogger(int loggerId)
{
    if (!validId(loggerId) || !loggerTable[loggerId].fileHandle.isOpen()) return false;
    loggerTable[loggerId].fileHandle.close();
    return true;
}

void LogManager::freeLogData(LogData* log)
{
    if (!log) return;
    poolLock.lock();
    bool pooled = false;
    // At most LOG_POOL_MAX records stay pooled; the rest are deleted, as is a record that the pool
    // cannot take for lack of memory.
    if (freeRecords.size() < LOG_POOL_MAX) {
        try {
            freeRecords.push_back(log);
            pooled = true;
        } catch (const std::bad_alloc&) {
        }
    }
    poolLock.unLock();
    if (!pooled) delete log;
}
