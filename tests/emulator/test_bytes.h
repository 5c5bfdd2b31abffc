// Hand-built printer commands for the emulator's own tests.
#ifndef KVEMU_TEST_BYTES_H
#define KVEMU_TEST_BYTES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given; an empty list gives an empty vector.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies the characters as bytes with no terminating NUL; a "\x1B" escape in a literal is a single
// byte.
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 16-byte ESC command with code and bytes 4..7 = 8.
inline Bytes card(uint8_t code) {
    Bytes b(16, 0);
    b[0] = 0x1B;
    b[1] = code;
    // The 32-bit little-endian length at bytes 4..7 counts the bytes after the 8-byte header: 16 -
    // 8 = 8.
    b[4] = 8;
    return b;
}

// x, y, w and h go little-endian into bytes 8..15, cut to 16 bits, so 656 becomes 0x90 0x02; the
// length 24 is again 32 - 8.
inline Bytes setArea(uint8_t code, unsigned x, unsigned y, unsigned w, unsigned h, uint8_t dpi) {
    Bytes b(32, 0);
    b[0] = 0x1B;
    b[1] = code;
    b[4] = 24;
    unsigned v[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i) {
        b[size_t(8 + 2 * i)] = uint8_t(v[i]);
        b[size_t(9 + 2 * i)] = uint8_t(v[i] >> 8);
    }
    b[17] = dpi;
    return b;
}

inline Bytes panel(const std::string& name, unsigned w, unsigned h, unsigned top, uint8_t rbn,
                   const Bytes& data) {
    Bytes b(32 + data.size(), 0);
    b[0] = 0x1B;
    b[1] = 0x44;
    // The length is the payload plus 24, the bytes after the 8-byte header: a 666496-byte panel
    // gives 666520, stored as 98 2B 0A 00.
    uint32_t len = uint32_t(data.size() + 24);
    for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = uint8_t(len >> (8 * i));
    // Names longer than 8 bytes are cut; shorter ones stay zero-padded.
    memcpy(&b[8], name.data(), name.size() < 8 ? name.size() : 8);
    b[16] = 0xFF;
    b[17] = uint8_t(w);
    b[18] = uint8_t(w >> 8);
    b[19] = uint8_t(h);
    b[20] = uint8_t(h >> 8);
    b[21] = rbn;
    b[23] = uint8_t(top);
    b[24] = uint8_t(top >> 8);
    // Skipped for an empty payload, since &b[32] would index past a 32-byte vector.
    if (!data.empty()) memcpy(&b[32], data.data(), data.size());
    return b;
}

inline Bytes statusRequest() { return {0x1C, 0x41, 0x50, 0, 0, 0, 0, 0}; }

}  // namespace kvtest

#endif
