// The file of one logger: one C stream, null while closed.
#ifndef KV_LOG_LOGFILEHANDLER_H
#define KV_LOG_LOGFILEHANDLER_H

#include <cstdio>
#include <string>

class LogFileHandler {
public:
    LogFileHandler() = default;
    ~LogFileHandler() { close(); }
    LogFileHandler(const LogFileHandler&) = delete;
    LogFileHandler& operator=(const LogFileHandler&) = delete;

    // Opens path with an fopen mode; the result is the file's length, or -1.
    // Write modes never follow a symbolic link at the file itself.
    long open(const char* path, const char* mode);
    void write(const char* data, size_t len);
    void flush();
    // fsync, drop the cached pages, fsync again, fclose.
    void close();
    bool isOpen() const { return m_file != nullptr; }
    static bool removeFile(const char* path);
    // The rest of the open file; empty when closed.
    std::string readContent();

private:
    FILE* m_file = nullptr;
};

// A log folder is written only while it is a real directory (not a link)
// that belongs to this process's account.
bool LogFolderIsOwnDirectory(const std::string& folder);

// Creates or empties folder + name the way the logger writes it: nothing
// happens when the folder is missing, foreign or a link, or the file is a link.
void EmptyLogFile(const std::string& folder, const std::string& name);

#endif
