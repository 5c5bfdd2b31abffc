// Decodes the byte stream a card printer receives into its commands.
#include "kvemu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvemu {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t CR = 0x0D;
// A text command whose CR is not among its first 64 bytes is not taken as text: decodeOne hands
// those bytes to unknownRun instead.
constexpr size_t MAX_TEXT = 64;               // longest text command looked for
// A panel whose length field exceeds 64 MiB is treated as unknown bytes, so a corrupt header
// cannot make the decoder wait for a huge body.
constexpr uint32_t MAX_BODY = 64u << 20;      // a larger length field is no command
constexpr size_t MAX_HEX = 32;                // bytes shown for unknown data
// Rows of a rewritable image or erase image. With a width of 648 dots, (648 + 7) / 8 = 81 bytes a
// row, and 81 * 1016 = 82296 bytes; with 656 dots, 82 * 1016 = 83312.
constexpr int RW_ROWS = 1016;

// Little-endian: the bytes 18 00 00 00 give 24.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
unsigned le16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

std::string hexBytes(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n && i < MAX_HEX; ++i) {
        snprintf(b, sizeof b, "%02X", p[i]);
        if (i) s += ' ';
        s += b;
    }
    if (n > MAX_HEX) s += " ...";
    return s;
}

// Only the low byte is shown, so the result always fits the buffer as "0x" plus two digits.
std::string hex8(unsigned v) {
    char b[8];
    snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}

// Printable ASCII stays; everything else becomes \xNN (and \" \\ escaped).
std::string escaped(const uint8_t* p, size_t n) {
    std::string s;
    char b[8];
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += char(c);
        } else {
            snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        }
    }
    return s;
}

// Every command starts with ESC or FS; an unknown run ends just before the next one.
bool isLead(uint8_t b) { return b == ESC || b == FS; }

// One fixed-size binary layout. size counts the 8-byte header, so the length field is expected to
// equal size - 8.
struct Fixed {
    uint8_t lead, code;
    const char* name;
    size_t size;
    std::vector<int> used;  // body offsets that may be non-zero
};

// Built once, on the first call. decodeOne scans it by lead and code, and the first match decides;
// the pairs are all distinct.
const std::vector<Fixed>& fixedCommands() {
    static const std::vector<Fixed> t = {
        {ESC, 0x50, "FEED", 16, {2}},
        {ESC, 0x52, "REVERSE", 16, {}},
        {ESC, 0x45, "OUT", 16, {}},
        {ESC, 0x54, "TRANSFER", 16, {}},
        {ESC, 0x80, "CARDTYPE", 16, {10, 13}},
        {ESC, 0x43, "SETYMC", 32, {8, 9, 10, 11, 12, 13, 14, 15, 17}},
        {ESC, 0x4D, "SETK", 32, {8, 9, 10, 11, 12, 13, 14, 15, 17}},
        {ESC, 0x4B, "SETO", 32, {8, 9, 10, 11, 12, 13, 14, 15, 17}},
        {FS, 0x41, "STATUS", 8, {2}},
        {FS, 0x77, "RWMODE", 16, {2, 8}},
    };
    return t;
}

// Offsets in [2, n) outside bytes 4..7 and `used` that hold something.
void checkZero(Command& c, const uint8_t* p, size_t n, const std::vector<int>& used) {
    std::string bad;
    for (size_t i = 2; i < n; ++i) {
        if (i >= 4 && i <= 7) continue;
        bool ok = false;
        for (int u : used) ok = ok || size_t(u) == i;
        if (!ok && p[i] != 0) bad += (bad.empty() ? "" : ",") + std::to_string(i);
    }
    if (!bad.empty()) c.fields.emplace_back("nonzero", bad);
}

// Numbers are stored as decimal text; num parses them back.
void add(Command& c, const char* k, long v) { c.fields.emplace_back(k, std::to_string(v)); }

}  // namespace

// Linear scan; with a repeated key, has, field and num all see the first one.
bool Command::has(const std::string& key) const {
    for (auto& f : fields)
        if (f.first == key) return true;
    return false;
}

std::string Command::field(const std::string& key) const {
    for (auto& f : fields)
        if (f.first == key) return f.second;
    return std::string();
}

// strtol with base 0 accepts "0x50" (hex8 fields give 80) as well as decimal. A missing or empty
// value, or one with trailing characters such as a quoted digits field, gives fallback.
long Command::num(const std::string& key, long fallback) const {
    if (!has(key)) return fallback;
    std::string v = field(key);
    char* end = nullptr;
    long r = strtol(v.c_str(), &end, 0);
    return (end && *end == 0 && !v.empty()) ? r : fallback;
}

// Fields come out in the order they were added; only "text" is quoted instead of key=value.
std::string Command::line() const {
    std::string s = name;
    for (auto& f : fields) {
        s += ' ';
        if (f.first == "text") {
            s += "\"" + f.second + "\"";
        } else {
            s += f.first + "=" + f.second;
        }
    }
    return s;
}

std::string transcriptOf(const std::vector<Command>& cmds) {
    std::string s;
    for (auto& c : cmds) s += c.line() + "\n";
    return s;
}

// The raw size follows the width: 82296 bytes by default, 83312 on the DA6900.
Decoder::Decoder(int model) : m_model(model) {
    int w = model == MODEL_DA6900 ? 656 : 648;
    m_rawSize = size_t((w + 7) / 8) * RW_ROWS;
}

// Affects only RWIMAGE and RWERASE commands decoded after the call.
void Decoder::setRawDataSize(size_t bytes) { m_rawSize = bytes; }

void Decoder::push(Command c) { m_cmds.push_back(std::move(c)); }

// The offset is taken before m_pos advances, so it is the run's position in the whole stream.
void Decoder::addUnknown(size_t len) {
    Command c;
    c.kind = Kind::Unknown;
    c.name = "UNKNOWN";
    c.offset = m_base + m_pos;
    const uint8_t* p = m_buf.data() + m_pos;
    c.raw.assign(p, p + len);
    add(c, "bytes", long(len));
    c.fields.emplace_back("hex", hexBytes(p, len));
    m_pos += len;
    push(std::move(c));
}

// The stream offset is kept in m_base while the buffer shrinks. When everything is decoded, the
// buffer is emptied. Otherwise, a consumed prefix over 1 MiB is erased, so a long stream does not
// grow the buffer without bound.
void Decoder::feed(const void* data, size_t len) {
    if (len == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (m_pos == m_buf.size()) {
        m_base += m_buf.size();
        m_buf.clear();
        m_pos = 0;
    } else if (m_pos > (1u << 20)) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + long(m_pos));
        m_base += m_pos;
        m_pos = 0;
    }
    m_buf.insert(m_buf.end(), p, p + len);
    m_total += len;
    // Each true result has consumed bytes. False means the command at m_pos needs more input.
    while (decodeOne(false)) {
    }
}

// Idempotent. With atEnd set, each partial command becomes TRUNCATED and each trailing run becomes
// UNKNOWN, so the loop drains the buffer.
void Decoder::finish() {
    if (m_finished) return;
    m_finished = true;
    while (decodeOne(true)) {
    }
}

// Decodes the command at m_pos. Returns false when it needs more bytes (or
// none are left).
bool Decoder::decodeOne(bool atEnd) {
    const size_t avail = m_buf.size() - m_pos;
    if (avail == 0) return false;
    const uint8_t* p = m_buf.data() + m_pos;
    const size_t start = m_base + m_pos;

    // Consumes every remaining byte. A need of 0 means the full size is unknown, and the field is
    // left out.
    auto truncated = [&](const char* name, size_t need) {
        Command c;
        c.kind = Kind::Truncated;
        c.name = "TRUNCATED";
        c.offset = start;
        c.raw.assign(p, p + avail);
        c.fields.emplace_back("name", name);
        add(c, "have", long(avail));
        if (need) add(c, "need", long(need));
        m_pos += avail;
        push(std::move(c));
        return true;
    };
    // Bytes that start no command: up to the next lead byte.
    auto unknownRun = [&]() {
        size_t n = 1;
        while (n < avail && !isLead(p[n])) ++n;
        if (n == avail && !atEnd) return false;
        addUnknown(n);
        return true;
    };

    if (!isLead(p[0])) return unknownRun();
    // Three bytes are needed to tell a text command from a binary one.
    if (avail < 3) return atEnd ? truncated("?", 0) : false;

    // Text commands: ESC P, ESC S, ESC D followed by a printable character.
    if (p[0] == ESC && (p[1] == 'P' || p[1] == 'S' || p[1] == 'D') && p[2] >= 0x20 && p[2] < 0x7F) {
        size_t cr = 0;
        while (cr < avail && cr < MAX_TEXT && p[cr] != CR) ++cr;
        // The MAX_TEXT check comes first, so an over-long candidate becomes unknown bytes even
        // when the buffer ends at the limit.
        if (cr == avail || cr == MAX_TEXT) {
            if (cr == MAX_TEXT) return unknownRun();
            return atEnd ? truncated("TEXT", 0) : false;
        }
        // n includes the CR.
        const size_t n = cr + 1;
        std::string t(reinterpret_cast<const char*>(p), n);
        Command c;
        c.kind = Kind::Text;
        c.offset = start;
        auto starts = [&](const char* s) { return t.compare(0, strlen(s), s) == 0; };
        // d lies between the prefix and the CR. For "\x1BPl;k;=;10\r", n = 12 and d = "10", giving
        // value=10. "05" and "21" are rejected and shown as digits="05" and digits="21".
        auto setting = [&](const char* name, size_t prefix) {
            c.name = name;
            std::string d = t.substr(prefix, n - 1 - prefix);
            // The printer takes one digit for 0..9 and two for 10..20, nothing else.
            bool digits = !d.empty() && d.size() <= 2;
            for (char ch : d) digits = digits && ch >= '0' && ch <= '9';
            if (digits && d.size() == 2) digits = d[0] != '0' && atoi(d.c_str()) <= 20;
            if (digits)
                c.fields.emplace_back("value", std::to_string(atoi(d.c_str())));
            else
                c.fields.emplace_back("digits", "\"" + escaped(p + prefix, d.size()) + "\"");
        };
        // The type runs to the first NUL; every later byte before the CR must be zero, and the
        // layout is 16 bytes long.
        if (starts("\x1BPrw;")) {
            c.name = "RWCARDTYPE";
            size_t e = 5;
            while (e < cr && p[e] != 0) ++e;
            c.fields.emplace_back("type", escaped(p + 5, e - 5));
            std::string bad;
            for (size_t i = e; i < cr; ++i)
                if (p[i] != 0) bad += (bad.empty() ? "" : ",") + std::to_string(i);
            if (n != 16) add(c, "len", long(n));
            if (!bad.empty()) c.fields.emplace_back("nonzero", bad);
        } else if (starts("\x1BPmi;") || starts("\x1BPme;")) {
            // t[3] is 'i' or 'e'. n == 7 means one value byte between ';' and the CR; an
            // unprintable one is shown as hex.
            bool in = t[3] == 'i';
            c.name = in ? "RWINPUT" : "RWOUTPUT";
            std::string v = n == 7 ? escaped(p + 5, 1) : escaped(p + 5, n - 6);
            if (n == 7 && (p[5] < 0x20 || p[5] >= 0x7F)) v = hex8(p[5]);
            c.fields.emplace_back(in ? "input" : "output", v);
            if (n != 7) add(c, "len", long(n));
        } else if (starts("\x1BPl;k;=;")) {
            setting("RWPRINTTEMP", 8);
        } else if (starts("\x1BPc;k;=;")) {
            setting("RWCONTRAST", 8);
        } else if (starts("\x1BPs;k;=;")) {
            setting("RWSPEED", 8);
        } else if (starts("\x1BPc;e;=;")) {
            setting("RWERASETEMP", 8);
        } else if (t == "\x1BSs\r") {
            c.name = "RWSERIALSTART";
        } else if (t == "\x1BSr\r") {
            c.name = "RWSURFACE";
        } else if (t == "\x1BSe\r") {
            c.name = "RWCARDOUT";
        } else if (t == "\x1B" "Db;k;2;\r" || t == "\x1B" "Db;o;2;\r") {
            const char* name = t[4] == 'k' ? "RWIMAGE" : "RWERASE";
            if (avail < n + m_rawSize) return atEnd ? truncated(name, n + m_rawSize) : false;
            c.name = name;
            c.raw.assign(p, p + n);
            // raw keeps only the text header; the data goes into payload only when payloads are
            // kept.
            if (m_keepPayloads) c.payload.assign(p + n, p + n + m_rawSize);
            add(c, "bytes", long(m_rawSize));
            m_pos += n + m_rawSize;
            push(std::move(c));
            return true;
        } else {
            c.name = "TEXT";
            c.fields.emplace_back("text", escaped(p, n));
        }
        c.raw.assign(p, p + n);
        m_pos += n;
        push(std::move(c));
        return true;
    }

    // Binary commands: an 8-byte header with the body length at bytes 4..7.
    if (avail < 8) return atEnd ? truncated("?", 8) : false;
    const uint32_t len = le32(p + 4);

    // The body starts with a 24-byte panel header (stream bytes 8..31), followed by the image. A
    // body shorter than 24 cannot hold that header. A body of 666520 bytes gives bytes=666496 and
    // a total of 666528.
    if (p[0] == ESC && p[1] == 0x44) {  // panel data
        if (len > MAX_BODY || len < 24) return unknownRun();
        const size_t total = 8 + size_t(len);
        if (avail < total) return atEnd ? truncated("PANEL", total) : false;
        Command c;
        c.kind = Kind::Binary;
        c.name = "PANEL";
        c.offset = start;
        // The name fills at most bytes 8..15, up to its first NUL.
        size_t e = 8;
        while (e < 16 && p[e] != 0) ++e;
        c.fields.emplace_back("name", escaped(p + 8, e - 8));
        add(c, "side", p[2]);
        add(c, "w", le16(p + 17));
        add(c, "h", le16(p + 19));
        add(c, "rbn", p[21]);
        add(c, "ptype", p[22]);
        add(c, "top", le16(p + 23));
        add(c, "bytes", long(len - 24));
        if (p[16] != 0xFF) c.fields.emplace_back("mark", hex8(p[16]));
        // Byte 24 is the high byte of top. Only the first 32 bytes are checked; the image data is
        // never checked for zeros.
        std::vector<int> used{2, 16, 17, 18, 19, 20, 21, 22, 23, 24};
        for (size_t i = 8; i < e; ++i) used.push_back(int(i));
        checkZero(c, p, 32, used);
        c.raw.assign(p, p + 32);
        if (m_keepPayloads) c.payload.assign(p + 32, p + total);
        m_pos += total;
        push(std::move(c));
        return true;
    }

    // Each command's size comes from the table, not from its length field; a mismatch in the
    // length field is only reported.
    for (const Fixed& f : fixedCommands()) {
        if (p[0] != f.lead || p[1] != f.code) continue;
        if (avail < f.size) return atEnd ? truncated(f.name, f.size) : false;
        Command c;
        c.kind = Kind::Binary;
        c.name = f.name;
        c.offset = start;
        std::string n = f.name;
        if (n == "FEED") {
            add(c, "type", p[2]);
        } else if (n == "CARDTYPE") {
            add(c, "type", p[10]);
            add(c, "mode", p[13]);
        } else if (n.compare(0, 3, "SET") == 0) {
            add(c, "x", le16(p + 8));
            add(c, "y", le16(p + 10));
            add(c, "w", le16(p + 12));
            add(c, "h", le16(p + 14));
            add(c, "dpi", p[17]);
        } else if (n == "STATUS") {
            // 0x50 is the expected parameter; any other value is shown.
            if (p[2] != 0x50) c.fields.emplace_back("param", hex8(p[2]));
        } else if (n == "RWMODE") {
            // Body byte 8 picks the name: 3 gives RWENTER, 2 gives RWLEAVE, and anything else
            // stays RWMODE with mode=N.
            if (p[8] == 3)
                c.name = "RWENTER";
            else if (p[8] == 2)
                c.name = "RWLEAVE";
            else
                add(c, "mode", p[8]);
            if (p[2] != 0x81) c.fields.emplace_back("param", hex8(p[2]));
        }
        // For example, FEED is 16 bytes long, so its length field should be 8; for STATUS it
        // should be 0.
        if (len != f.size - 8) add(c, "len", long(len));
        std::vector<int> used = f.used;
        checkZero(c, p, f.size, used);
        c.raw.assign(p, p + f.size);
        m_pos += f.size;
        push(std::move(c));
        return true;
    }
    // A lead and code pair that matches no layout is consumed together with the bytes that follow
    // it, up to the next lead byte.
    return unknownRun();
}

}  // namespace kvemu
