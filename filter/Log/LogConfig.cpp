// The logging configuration text: sections of key = value lines, one section
// per logger key.
#include <map>
#include <string>

#include "Log/LogManager.h"

namespace {

// ASCII letters only, in place; any other byte is left as it is.
void ToLowerAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Only "false" or "0", in any case, give false; every other value, "no" or an empty one included,
// gives true.
bool ReadFlag(std::string value)
{
    ToLowerAscii(value);
    return !(value == "false" || value == "0");
}

// Leading white space, an optional sign, the digits up to the first other
// character; the low 32 bits of that number, 0 without digits.
uint32_t ReadLow32(const std::string& value)
{
    size_t pos = 0;
    while (pos < value.size() && (value[pos] == ' ' || (value[pos] >= '\t' && value[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < value.size() && (value[pos] == '+' || value[pos] == '-')) negative = value[pos++] == '-';
    uint32_t number = 0;  // wraps: the low bits stay exact
    for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos)
        number = number * 10u + static_cast<uint32_t>(value[pos] - '0');
    // Negation in unsigned arithmetic: "-1" gives 4294967295, which the int32_t cast for reserve
    // turns back into -1; "5000000000" keeps its low 32 bits, 705032704.
    return negative ? 0u - number : number;
}

// A level name, or -1 for any other text.
int ReadLevel(std::string value)
{
    ToLowerAscii(value);
    // "all" stands for trace and "warning" for warn; the text is lowered first, so "INFO" matches
    // too.
    static const std::pair<const char*, int> names[] = {
        {"trace", LOG_TRACE}, {"all", LOG_TRACE},  {"debug", LOG_DEBUG}, {"info", LOG_INFO},
        {"warn", LOG_WARN},   {"warning", LOG_WARN}, {"error", LOG_ERROR}, {"alarm", LOG_ALARM},
        {"fatal", LOG_FATAL},
    };
    for (const auto& entry : names)
        if (value == entry.first) return entry.second;
    return -1;
}

}  // namespace

// Skips a leading UTF-8 byte-order mark, then trims white space and every byte of extra from both
// ends; " [Main] " with extra "[]" becomes "Main", and a line of only such bytes becomes empty.
void trimLogConfig(std::string& line, const std::string& extra)
{
    if (line.empty()) return;
    const std::string drop = extra + "\r\n\t ";
    size_t start = 0;
    if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
        start = 3;
    size_t first = line.find_first_not_of(drop, start);
    if (first == std::string::npos) {
        line.clear();
        return;
    }
    size_t last = line.find_last_not_of(drop);
    line = line.substr(first, last - first + 1);
}

// Reads the whole file and cuts the text at the first NUL byte, so anything after one is ignored;
// false only when the file cannot be opened.
bool LogManager::readConfigFile(const std::string& path, std::string& text)
{
    LogFileHandler file;
    if (file.open(path.c_str(), "rb") < 0 || !file.isOpen()) return false;
    text = file.readContent();
    file.close();
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return true;
}

bool LogManager::config(const char* path)
{
    if (!path) return false;
    configLock.lock();
    // Only the first path is taken; a later call fails without reading. The path stays recorded
    // even when reading fails, so updateConfig can try it again.
    if (!configPath.empty()) {
        configLock.unLock();
        return false;
    }
    configPath = path;
    configLock.unLock();

    std::string text;
    if (!readConfigFile(path, text)) return false;
    return configFromStringImpl(text, false);
}

bool LogManager::configFromString(const char* text)
{
    // A null text changes nothing and counts as success.
    if (!text) return true;
    return configFromStringImpl(text, false);
}

bool LogManager::updateConfig()
{
    configLock.lock();
    std::string path = configPath;
    configLock.unLock();
    if (path.empty()) return false;

    std::string text;
    if (!readConfigFile(path, text)) return false;
    // A reread only updates loggers that already exist; sections added to the file are skipped.
    return configFromStringImpl(text, true);
}

bool LogManager::configFromStringImpl(const std::string& text, bool updateOnly)
{
    configLock.lock();

    // An unchanged text (by its byte sum) is not applied again.
    uint32_t sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    if (sum == configByteSum) {
        configLock.unLock();
        return true;
    }
    // Stored before parsing, so the same text is skipped next time whatever this pass achieves.
    configByteSum = sum;

    std::map<std::string, LoggerInfo> sections;
    std::string section;
    size_t begin = 0;
    // Splits on '\r' and '\n' alike: "a=1\r\nb" yields "a=1", "" and "b"; the <= lets a last line
    // without a newline, or an empty text, be read once.
    while (begin <= text.size()) {
        size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;

        size_t eq = line.find('=');
        std::string key = line.substr(0, eq);
        // A line without '=' is all key with an empty value, which is how a "[section]" line
        // arrives.
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        if (key.empty()) continue;
        trimLogConfig(key);
        trimLogConfig(value);
        if (key.empty() || key[0] == '#') continue;

        if (key[0] == '[') {
            trimLogConfig(key, "[]");
            std::string lowered = key;
            ToLowerAscii(lowered);
            // Any case of "main" maps to "Main", the key the constructor gives logger 0.
            if (lowered == "main") key = "Main";
            section = key;
            // A repeated section keeps its first record: its defaults are set once and later lines
            // go on editing it.
            auto added = sections.try_emplace(section);
            if (added.second) {
                LoggerInfo& record = added.first->second;
                record.key = section;
                record.name = section;
                record.enable = true;
            }
            continue;
        }

        auto it = sections.find(section);
        // Lines before the first section header belong to no logger and are dropped.
        if (it == sections.end()) continue;
        LoggerInfo& record = it->second;
        // Keys match in any case; values keep their case, except flags and levels.
        ToLowerAscii(key);
        if (key == "path") {
            record.path = value;
        } else if (key == "name") {
            record.name = value;
        } else if (key == "level") {
            int level = ReadLevel(value);
            if (level >= 0) record.level = level;
        } else if (key == "display") {
            record.display = ReadFlag(value);
        } else if (key == "outfile") {
            record.outfile = ReadFlag(value);
        } else if (key == "monthdir") {
            record.monthdir = ReadFlag(value);
        } else if (key == "limitsize") {
            record.limitsize = ReadLow32(value);
        } else if (key == "fileline") {
            record.fileline = ReadFlag(value);
        } else if (key == "enable") {
            record.enable = ReadFlag(value);
        } else if (key == "reserve") {
            record.reserve = static_cast<int32_t>(ReadLow32(value));
        }
    }

    // In byte order of the keys, so new loggers get their ids in that order.
    for (auto& entry : sections) {
        const LoggerInfo& record = entry.second;
        int id = findLoggerLocked(entry.first);
        if (id < 0) {
            if (updateOnly) continue;
            id = createLoggerLocked(entry.first.c_str());
            if (id < 0) continue;
        }
        // Every setting is sent, also those the section did not name, which carry the values of a
        // fresh LoggerInfo.
        enableLogger(id, record.enable);
        setLoggerName(id, record.name.c_str());
        setLoggerPath(id, record.path.c_str());
        setLoggerLevel(id, record.level);
        setLoggerFileLine(id, record.fileline);
        setLoggerDisplay(id, record.display);
        setLoggerOutFile(id, record.outfile);
        setLoggerLimitsize(id, record.limitsize);
        setLoggerReserveTime(id, record.reserve);
        setLoggerMonthdir(id, record.monthdir);
    }

    configLock.unLock();
    return true;
}
