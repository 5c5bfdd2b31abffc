// Logger settings changed at run time and the configuration text.
// Only the main logger exists so far; these operations refuse every change.
#include "Log/LogManager.h"

bool LogManager::config(const char*) { return false; }
// Any text is reported as applied although none of it is read; config from a path and updateConfig
// report failure instead.
bool LogManager::configFromString(const char*) { return true; }
bool LogManager::updateConfig() { return false; }
bool LogManager::configFromStringImpl(const std::string&, bool) { return true; }
int LogManager::createLogger(const char*) { return -1; }
bool LogManager::enableLogger(int, bool) { return false; }
bool LogManager::setLoggerLevel(int, int) { return false; }
bool LogManager::setLoggerFileLine(int, bool) { return false; }
bool LogManager::setLoggerDisplay(int, bool) { return false; }
bool LogManager::setLoggerOutFile(int, bool) { return false; }
bool LogManager::setLoggerLimitsize(int, unsigned int) { return false; }
bool LogManager::setLoggerMonthdir(int, bool) { return false; }
bool LogManager::setLoggerReserveTime(int, long long) { return false; }
// Reports success, but no interval is stored and autoUpdateSeconds keeps its value.
bool LogManager::setAutoUpdate(int) { return true; }
// An id outside 0..highestId gives false before the table is indexed, so a bad id never reads past
// loggerTable.
bool LogManager::isLoggerEnable(int loggerId) { return validId(loggerId) && loggerTable[loggerId].enable; }
bool LogManager::hotChange(int, LogDataType, int, const std::string&) { return false; }
bool LogManager::onHotChange(int, LogDataType, int, const std::string&) { return false; }
// Each counter is an atomic read on its own, so two of them taken together need not match one
// moment.
unsigned long long LogManager::getStatusTotalWriteCount() { return writeCount; }
unsigned long long LogManager::getStatusTotalWriteBytes() { return writeBytes; }
unsigned long long LogManager::getStatusTotalPushQueue() { return pushCount; }
unsigned long long LogManager::getStatusTotalPopQueue() { return popCount; }
// Ids run from 0 to highestId, so while only logger 0 exists, highestId 0 gives 1.
int LogManager::getStatusActiveLoggers() { return highestId + 1; }
