// Bounded writer over [begin, end), used for the line prefix, the file-name
// suffix and the writer thread's start lines.
#ifndef KV_LOG_LOGSTREAM_H
#define KV_LOG_LOGSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

extern const char lutDec[201];  // "00" "01" ... "99"

class LogStream {
public:
    LogStream(char* begin, char* end) : m_begin(begin), m_cur(begin), m_end(end) {}

    // One character, only while more than 1 byte remains.
    LogStream& writeChar(char c)
    {
        if (remaining() > 1) *m_cur++ = c;
        return *this;
    }

    // A text, cut to the bytes that remain.
    LogStream& writeString(const char* text, size_t len)
    {
        size_t room = remaining();
        if (len > room) len = room;
        if (len > 0) {
            memcpy(m_cur, text, len);
            m_cur += len;
        }
        return *this;
    }
    LogStream& writeString(const char* text) { return writeString(text, strlen(text)); }

    // Decimal digits, zero-padded in front up to width; only while more than
    // 64 bytes remain. Width 0 means no padding.
    LogStream& writeULongLong(unsigned long long value, int width = 0);
    LogStream& writeLongLong(long long value, int width = 0);

    size_t written() const { return static_cast<size_t>(m_cur - m_begin); }
    size_t remaining() const { return static_cast<size_t>(m_end - m_cur); }

private:
    char* m_begin;
    char* m_cur;
    char* m_end;
};

#endif
