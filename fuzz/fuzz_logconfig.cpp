// Fuzz target: arbitrary text as the logging facility's configuration, once
// handed over as a string and once read from a file, each into a manager of
// its own. Nothing is logged: a configuration may name any folder.
//
// Input: the configuration text.
#include "fuzz_support.h"

#include "Log/LogManager.h"

#include <memory>
#include <string>

// The manager's settings, looked at from outside (the class names it a friend).
class LogManagerTestPeer {
public:
    static int HighestId(const LogManager& m) { return m.highestId; }
    static const LoggerInfo& Logger(const LogManager& m, int id) { return m.loggerTable[id]; }
};

namespace {

void CheckLoggers(LogManager& m)
{
    const int highest = LogManagerTestPeer::HighestId(m);
    KV_FUZZ_CHECK(highest >= 0 && highest < LOGGER_MAX, "highest logger id %d", highest);
    KV_FUZZ_CHECK(m.findLogger("Main") == 0, "the main logger is not found under \"Main\"");
    int active = 0;
    for (int id = 0; id <= highest; ++id) {
        const LoggerInfo& info = LogManagerTestPeer::Logger(m, id);
        KV_FUZZ_CHECK(m.findLogger(info.key.c_str()) == id, "logger %d not found by its key", id);
        KV_FUZZ_CHECK(info.name.size() < LOG_CONTENT_SIZE && info.path.size() < LOG_CONTENT_SIZE,
                      "logger %d: a name of %zu bytes, a folder of %zu", id, info.name.size(),
                      info.path.size());
        KV_FUZZ_CHECK(!info.path.empty() && (info.path.back() == '/' || info.path.back() == '\\'),
                      "logger %d: folder \"%.100s\" does not end in a separator", id,
                      info.path.c_str());
        KV_FUZZ_CHECK(info.reserve >= 0, "logger %d: keep time %lld", id,
                      static_cast<long long>(info.reserve.load()));
        KV_FUZZ_CHECK(m.isLoggerEnable(id) == info.enable, "logger %d: enable", id);
        if (info.enable) ++active;
    }
    KV_FUZZ_CHECK(m.getStatusActiveLoggers() == active, "active loggers %d, counted %d",
                  m.getStatusActiveLoggers(), active);
    KV_FUZZ_CHECK(!m.isLoggerEnable(highest + 1) && !m.isLoggerEnable(-1),
                  "a logger out of range is enabled");
    KV_FUZZ_CHECK(m.getStatusTotalPushQueue() == 0 && m.getStatusTotalWriteCount() == 0,
                  "something was queued or written");
}

bool SameLoggers(const LogManager& a, const LogManager& b)
{
    if (LogManagerTestPeer::HighestId(a) != LogManagerTestPeer::HighestId(b)) return false;
    for (int id = 0; id <= LogManagerTestPeer::HighestId(a); ++id) {
        const LoggerInfo& x = LogManagerTestPeer::Logger(a, id);
        const LoggerInfo& y = LogManagerTestPeer::Logger(b, id);
        if (x.key != y.key || x.name != y.name || x.path != y.path || x.level != y.level ||
            x.display != y.display || x.outfile != y.outfile || x.monthdir != y.monthdir ||
            x.limitsize != y.limitsize || x.enable != y.enable || x.fileline != y.fileline ||
            x.reserve != y.reserve)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::Scratch& scratch = kvfuzz::Scratch::Get();
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto fromString = std::make_unique<LogManager>();
    KV_FUZZ_CHECK(fromString->configFromString(text.c_str()), "configFromString failed");
    CheckLoggers(*fromString);

    // The file is read up to its first zero byte, as the string is.
    const std::string path = scratch.Root() + "/log.conf";
    KV_FUZZ_CHECK(kvfuzz::Scratch::WriteFile(path, data, size), "cannot write %s", path.c_str());
    auto fromFile = std::make_unique<LogManager>();
    KV_FUZZ_CHECK(fromFile->config(path.c_str()), "config of a readable file failed");
    CheckLoggers(*fromFile);
    KV_FUZZ_CHECK(SameLoggers(*fromString, *fromFile), "the file and the string configure apart");

    // The file is named once; reading it again changes nothing.
    KV_FUZZ_CHECK(!fromFile->config(path.c_str()), "a second config was taken");
    KV_FUZZ_CHECK(fromFile->updateConfig(), "updateConfig of a readable file failed");
    KV_FUZZ_CHECK(SameLoggers(*fromString, *fromFile), "re-reading the same file changed it");

    return 0;
}
