// Logger settings changed at run time, logger creation and the status counters.
#include "Log/LogManager.h"

bool LogManager::hotChange(int loggerId, LogDataType type, int num, const std::string& text)
{
    if (!validId(loggerId)) return false;
    if (text.size() >= LOG_CONTENT_SIZE) return false;
    // Applied at once on the calling thread; nothing is queued.
    return onHotChange(loggerId, type, num, text);
}

bool LogManager::onHotChange(int loggerId, LogDataType type, int num, const std::string& text)
{
    if (!validId(loggerId)) return false;
    LoggerInfo& info = loggerTable[loggerId];
    switch (type) {
    case LOG_DATA_ENABLE:
        info.enable = num != 0;
        break;
    case LOG_DATA_NAME:
    case LOG_DATA_PATH:
        // The line path reads both strings under lineLock.
        lineLock.lock();
        (type == LOG_DATA_NAME ? info.name : info.path) = text;
        lineLock.unLock();
        break;
    case LOG_DATA_LEVEL:
        info.level = num;
        break;
    case LOG_DATA_FILELINE:
        info.fileline = num != 0;
        break;
    case LOG_DATA_DISPLAY:
        info.display = num != 0;
        break;
    case LOG_DATA_OUTFILE:
        info.outfile = num != 0;
        break;
    case LOG_DATA_LIMITSIZE:
        info.limitsize = static_cast<uint32_t>(num);
        break;
    case LOG_DATA_MONTHDIR:
        info.monthdir = num != 0;
        break;
    case LOG_DATA_RESERVE:
        info.reserve = num < 0 ? 0 : num;
        break;
    default:
        break;
    }
    return true;
}

bool LogManager::enableLogger(int loggerId, bool enable)
{
    if (!validId(loggerId)) return false;
    if (enable) {
        loggerTable[loggerId].enable = true;
        return true;
    }
    return hotChange(loggerId, LOG_DATA_ENABLE, 0, std::string());
}

bool LogManager::setLoggerLevel(int loggerId, int level)
{
    if (!validId(loggerId)) return false;
    if (level <= loggerTable[loggerId].level) {
        loggerTable[loggerId].level = level;
        return true;
    }
    return hotChange(loggerId, LOG_DATA_LEVEL, level, std::string());
}

bool LogManager::setLoggerFileLine(int loggerId, bool enable)
{
    if (!validId(loggerId)) return false;
    return hotChange(loggerId, LOG_DATA_FILELINE, enable ? 1 : 0, std::string());
}

bool LogManager::setLoggerDisplay(int loggerId, bool enable)
{
    if (!validId(loggerId)) return false;
    return hotChange(loggerId, LOG_DATA_DISPLAY, enable ? 1 : 0, std::string());
}

bool LogManager::setLoggerOutFile(int loggerId, bool enable)
{
    if (!validId(loggerId)) return false;
    return hotChange(loggerId, LOG_DATA_OUTFILE, enable ? 1 : 0, std::string());
}

bool LogManager::setLoggerLimitsize(int loggerId, unsigned int limitsize)
{
    if (!validId(loggerId)) return false;
    // 0 means no limit: the largest size.
    uint32_t megabytes = limitsize == 0 ? 0xFFFFFFFFu : limitsize;
    return hotChange(loggerId, LOG_DATA_LIMITSIZE, static_cast<int>(megabytes), std::string());
}

bool LogManager::setLoggerMonthdir(int loggerId, bool enable)
{
    if (!validId(loggerId)) return false;
    return hotChange(loggerId, LOG_DATA_MONTHDIR, enable ? 1 : 0, std::string());
}

bool LogManager::setLoggerReserveTime(int loggerId, long long sec)
{
    if (!validId(loggerId)) return false;
    // The change carries 32 bits: the low ones, read as a signed number.
    int low = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(sec)));
    return hotChange(loggerId, LOG_DATA_RESERVE, low, std::string());
}

bool LogManager::isLoggerEnable(int loggerId)
{
    return validId(loggerId) && loggerTable[loggerId].enable;
}

int LogManager::createLogger(const char* key)
{
    if (!key) return -1;
    configLock.lock();
    int id = createLoggerLocked(key);
    configLock.unLock();
    return id;
}

int LogManager::createLoggerLocked(const char* key)
{
    std::string trimmed = key;
    trimLogConfig(trimmed);
    int id = findLoggerLocked(trimmed);
    if (id >= 0) return id;
    if (highestId >= LOGGER_MAX - 1) return -1;
    id = highestId + 1;
    LoggerInfo& info = loggerTable[id];
    info.key = trimmed;
    info.name = trimmed;
    info.enable = true;
    idsByKey[trimmed] = id;
    // Published last: a log call on another thread sees the slot filled in.
    highestId = id;
    return id;
}

bool LogManager::setAutoUpdate(int interval)
{
    autoUpdateSeconds = interval;
    return true;
}

unsigned long long LogManager::getStatusTotalWriteCount() { return writeCount; }
unsigned long long LogManager::getStatusTotalWriteBytes() { return writeBytes; }
unsigned long long LogManager::getStatusTotalPushQueue() { return pushCount; }
unsigned long long LogManager::getStatusTotalPopQueue() { return popCount; }

int LogManager::getStatusActiveLoggers()
{
    int active = 0;
    for (int id = 0; id <= highestId; ++id)
        if (loggerTable[id].enable) ++active;
    return active;
}
