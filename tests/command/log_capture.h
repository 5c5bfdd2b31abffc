// Test helper: the filter's own log manager, writing into a folder of this
// test process, and the lines logged since a mark with their level and the
// source file that wrote them.
#ifndef KV_TESTS_COMMAND_LOG_CAPTURE_H
#define KV_TESTS_COMMAND_LOG_CAPTURE_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Log/ILogManager.h"

class LogCapture {
public:
    LogCapture() : m_mark(ReadFile().size()) {}

    struct Line {
        std::string level;    // "LOG_DEBUG", ...
        std::string message;  // the text between the level name and the source position
        std::string source;   // basename of the source file, e.g. "Render.cpp"
    };

    // The lines logged since this capture was made.
    std::vector<Line> Lines() const
    {
        std::string text = ReadFile().substr(m_mark);
        std::vector<Line> out;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            size_t level = line.find("] LOG_");
            if (level == std::string::npos)
                continue;
            size_t msg = line.find(' ', level + 2);
            size_t pos = line.rfind(' ');
            if (msg == std::string::npos || pos <= msg)
                continue;
            std::string where = line.substr(pos + 1);
            out.push_back({line.substr(level + 2, msg - level - 2), line.substr(msg + 1, pos - msg - 1),
                           where.substr(0, where.find(':'))});
        }
        return out;
    }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const Line& l : Lines())
            out.push_back(l.message);
        return out;
    }

    std::vector<std::string> Levels() const
    {
        std::vector<std::string> out;
        for (const Line& l : Lines())
            out.push_back(l.level);
        return out;
    }

    // True when every line since the mark was logged at LOG_DEBUG.
    bool AllDebug() const
    {
        for (const std::string& level : Levels())
            if (level != "LOG_DEBUG")
                return false;
        return true;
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
        static char folder[64] = "/tmp/kvcmdlog.XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return std::string();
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
