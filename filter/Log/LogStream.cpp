/*
 * Writes integers into a LogStream's buffer. Unsigned values are built right to left, two decimal
 * digits per step from lutDec. Signed values write a leading minus and then reuse the unsigned
 * path.
 */
#include "Log/LogStream.h"

const char lutDec[201] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

LogStream& LogStream::writeULongLong(unsigned long long value, int width)
{
    // Below this floor nothing is written. Above it, the 20 digits at most always fit, and the
    // padding loop stops while count bytes still remain for the memcpy.
    if (remaining() <= 64) return *this;

    // Digits from the right, two at a time.
    char digits[24];
    char* p = digits + sizeof(digits);
    while (value >= 100) {
        // Example: 1234 gives idx 68 ("34") and value 12, and the two-digit branch below then
        // writes "12".
        unsigned idx = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--p = lutDec[idx + 1];
        *--p = lutDec[idx];
    }
    if (value >= 10) {
        unsigned idx = static_cast<unsigned>(value) * 2;
        *--p = lutDec[idx + 1];
        *--p = lutDec[idx];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    int count = static_cast<int>(digits + sizeof(digits) - p);
    for (int i = count; i < width && remaining() > static_cast<size_t>(count); ++i) *m_cur++ = '0';
    memcpy(m_cur, p, static_cast<size_t>(count));
    m_cur += count;
    return *this;
}

LogStream& LogStream::writeLongLong(long long value, int width)
{
    if (value < 0) {
        writeChar('-');
        // Negating in unsigned arithmetic also handles LLONG_MIN, whose magnitude no long long can
        // hold.
        return writeULongLong(0ULL - static_cast<unsigned long long>(value), width);
    }
    return writeULongLong(static_cast<unsigned long long>(value), width);
}
