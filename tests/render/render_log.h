// Test helper: the filter's own log manager, writing into a folder of this
// test process, and the lines logged since a mark with their level and the
// source file that wrote them.
#ifndef KV_TESTS_RENDER_RENDER_LOG_H
#define KV_TESTS_RENDER_RENDER_LOG_H

#include "Log/ILogManager.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

struct LogLine {
    std::string level;    // "LOG_DEBUG", ...
    std::string message;
    std::string source;   // basename of the source file, e.g. "Render.cpp"
};

class RenderLog {
public:
    RenderLog() : m_mark(ReadFile().size()) {}

    std::vector<LogLine> Lines() const
    {
        std::string text = ReadFile().substr(m_mark);
        std::vector<LogLine> out;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            size_t level = line.find("] LOG_");
            if (level == std::string::npos) continue;
            size_t msg = line.find(' ', level + 2);
            size_t pos = line.rfind(' ');
            if (msg == std::string::npos || pos <= msg) continue;
            std::string where = line.substr(pos + 1);
            out.push_back({line.substr(level + 2, msg - level - 2), line.substr(msg + 1, pos - msg - 1),
                           where.substr(0, where.find(':'))});
        }
        return out;
    }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const LogLine& l : Lines()) out.push_back(l.message);
        return out;
    }

private:
    static const std::string& File()
    {
        static const std::string file = Start();
        return file;
    }

    static std::string Start()
    {
        // Kept in plain storage: the exit handler runs after static strings die.
        static char folder[64] = "/tmp/kvrenderlog.XXXXXX";
        if (mkdtemp(folder) == nullptr) return std::string();
        ILogManager* mgr = ILogManager::getInstance();
        mgr->setLoggerPath(0, (std::string(folder) + "/").c_str());
        mgr->setLoggerName(0, "cp");
        mgr->start();
        std::atexit([] {
            ILogManager::getInstance()->stop();
            std::system((std::string("rm -rf '") + folder + "'").c_str());
        });
        return std::string(folder) + "/cp.log";
    }

    static std::string ReadFile()
    {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    size_t m_mark;
};

#endif
