// Panels as pictures, PNG files, and safe writing of the emulator's files.
#include "kvemu.h"
#include "kvemu_internal.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvemu {

bool panelPicture(const Command& c, int model, Picture& out) {
    size_t n = c.payload.size();
    if (c.name == "PANEL") {
        long w = c.num("w", 0), h = c.num("h", 0);
        // The payload must split into whole rows. For example, w=10, h=4 and n=8 give 2 bytes per
        // row, which is (10+7)/8, so dots are packed one bit each; n=40 gives 10 bytes per row,
        // one byte per dot. Any other row length returns false.
        if (w <= 0 || h <= 0 || n == 0 || n % size_t(h) != 0) return false;
        size_t bpr = n / size_t(h);
        // When a row holds at least one byte per dot, the panel is read as eight-bit ink levels.
        // Otherwise a row must be exactly the packed bit length, rounded up to whole bytes.
        bool eight = bpr >= size_t(w);
        if (!eight && bpr != size_t((w + 7) / 8)) return false;
        // Ink planes of every model but the V580 travel bottom row first.
        bool flip = eight && model != MODEL_V580;
        out.width = int(w);
        out.height = int(h);
        // The picture starts all white (255), so only ink has to be written into it.
        out.grey.assign(size_t(w) * size_t(h), 255);
        for (long y = 0; y < h; ++y) {
            // With flip set, picture row y is taken from payload row h-1-y, so the picture always
            // has its top row first.
            const uint8_t* row = c.payload.data() + size_t(flip ? h - 1 - y : y) * bpr;
            uint8_t* dst = out.grey.data() + size_t(y) * size_t(w);
            for (long x = 0; x < w; ++x) {
                if (eight)
                    dst[x] = uint8_t(255 - row[x]);
                else
                    dst[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            }
        }
        return true;
    }
    if (c.name == "RWIMAGE" || c.name == "RWERASE") {
        const int rows = 1016;
        // Rewritable-card images have a fixed 1016 rows. The expected width is 656 dots for
        // MODEL_DA6900 and 648 otherwise, that is 82 or 81 bytes per row.
        int w = model == MODEL_DA6900 ? 656 : 648;
        size_t bpr = size_t((w + 7) / 8);
        // If the size does not match, the width is taken from the payload instead. For example, n
        // = 1016*85 gives 85 bytes per row and w=680, always a multiple of 8. These rows are never
        // flipped.
        if (n != bpr * rows) {
            if (n == 0 || n % rows != 0) return false;
            bpr = n / rows;
            w = int(bpr * 8);
        }
        out.width = w;
        out.height = rows;
        out.grey.assign(size_t(w) * rows, 255);
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = c.payload.data() + size_t(y) * bpr;
            for (int x = 0; x < w; ++x)
                if (row[x / 8] & (0x80 >> (x % 8))) out.grey[size_t(y) * size_t(w) + size_t(x)] = 0;
        }
        return true;
    }
    return false;
}

namespace detail {

// Returns an empty vector for an empty picture or one whose grey buffer does not match its size.
// Otherwise builds an 8-bit indexed bitmap whose palette is a grey ramp, so each pixel's index
// equals its grey value.
std::vector<uint8_t> encodePng(const Picture& pic) {
    if (pic.width <= 0 || pic.height <= 0 ||
        pic.grey.size() != size_t(pic.width) * size_t(pic.height))
        return {};
    FIBITMAP* bmp = FreeImage_Allocate(pic.width, pic.height, 8);
    if (!bmp) return {};
    RGBQUAD* pal = FreeImage_GetPalette(bmp);
    for (int i = 0; i < 256; ++i) {
        pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = BYTE(i);
        pal[i].rgbReserved = 0;
    }
    // The image library keeps the bottom row first.
    for (int y = 0; y < pic.height; ++y)
        memcpy(FreeImage_GetScanLine(bmp, pic.height - 1 - y),
               pic.grey.data() + size_t(y) * size_t(pic.width), size_t(pic.width));
    // pngOf frees the bitmap, so bmp is not used after this call.
    return pngOf(bmp);
}

// Saves the bitmap as PNG into a memory stream and copies the bytes out. It then releases both the
// stream and the bitmap on every path, so the caller hands over bmp. Any failure yields an empty
// vector.
std::vector<uint8_t> pngOf(FIBITMAP* bmp) {
    std::vector<uint8_t> bytes;
    FIMEMORY* mem = FreeImage_OpenMemory(nullptr, 0);
    if (mem && FreeImage_SaveToMemory(FIF_PNG, bmp, mem, PNG_DEFAULT)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(mem, &data, &size) && data) bytes.assign(data, data + size);
    }
    if (mem) FreeImage_CloseMemory(mem);
    FreeImage_Unload(bmp);
    return bytes;
}

// Writes to a hidden temporary file beside the target, then renames it over the target. A reader
// of name sees either the old file or the complete new one. On failure the temporary file is
// removed, err (if given) gets a message with strerror, and errno holds the first error.
bool writeFileAt(int dirfd, const std::string& name, const std::vector<uint8_t>& data,
                 std::string* err) {
    auto fail = [&](const std::string& what) {
        if (err) *err = what + " " + name + ": " + strerror(errno);
        return false;
    };
    // Only a single, non-hidden path component is accepted. Names starting with '.' are also kept
    // apart from the temporary names this function makes.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        errno = EINVAL;
        return fail("bad file name");
    }
    // For example, name "a.png" in process 42 gives ".a.png.42.tmp".
    std::string tmp = "." + name + "." + std::to_string(getpid()) + ".tmp";
    unlinkat(dirfd, tmp.c_str(), 0);
    // Any leftover temporary file was unlinked just before. O_EXCL then refuses a file that
    // appears in between, and O_NOFOLLOW refuses a symbolic link.
    int fd = openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create");
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as an error, so the loop cannot spin without progress.
        if (w <= 0) {
            // errno is saved because close and unlinkat can overwrite it before fail formats the
            // message.
            int e = errno;
            close(fd);
            unlinkat(dirfd, tmp.c_str(), 0);
            errno = e;
            return fail("cannot write");
        }
        done += size_t(w);
    }
    // close can report a write error that was held back, so its result decides success too.
    if (close(fd) != 0) {
        unlinkat(dirfd, tmp.c_str(), 0);
        return fail("cannot write");
    }
    // Both names are in the same directory, so the rename replaces any existing target in one
    // step.
    if (renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
        int e = errno;
        unlinkat(dirfd, tmp.c_str(), 0);
        errno = e;
        return fail("cannot rename to");
    }
    return true;
}

bool writeFileAt(int dirfd, const std::string& name, const std::string& text, std::string* err) {
    return writeFileAt(dirfd, name, std::vector<uint8_t>(text.begin(), text.end()), err);
}

std::string panelFileName(size_t index, const Command& c) {
    // For a PANEL the label is its "name" field; otherwise it is the command name. Every character
    // that is not a letter or digit becomes '_'.
    std::string label = c.name == "PANEL" ? c.field("name") : c.name;
    std::string safe;
    for (char ch : label)
        safe += (isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    if (safe.empty()) safe = "panel";
    char num[16];
    // The index is at least three digits. For example, index 7 with label "Over Cort" gives
    // "007-Over_Cort.png", and index 1234 gives "1234-…".
    snprintf(num, sizeof num, "%03zu", index);
    return std::string(num) + "-" + safe + ".png";
}

namespace {
bool isPanel(const Command& c) {
    return c.name == "PANEL" || c.name == "RWIMAGE" || c.name == "RWERASE";
}

// index counts every panel command, including those whose picture cannot be built. File numbers
// therefore follow the order of panels in the stream. An undecodable panel is skipped without
// affecting ok; an encode or write failure sets ok false but the loop goes on. err keeps the last
// write message.
bool savePanelsAt(const std::vector<Command>& cmds, int model, int dirfd,
                  std::vector<std::string>* names, std::string* err) {
    size_t index = 0;
    bool ok = true;
    for (const Command& c : cmds) {
        if (!isPanel(c)) continue;
        ++index;
        Picture pic;
        if (!panelPicture(c, model, pic)) continue;
        std::string name = panelFileName(index, c);
        std::vector<uint8_t> png = encodePng(pic);
        if (png.empty() || !writeFileAt(dirfd, name, png, err)) {
            ok = false;
            continue;
        }
        if (names) names->push_back(name);
    }
    return ok;
}

// Creates the directory with mode 0755 when it is missing and accepts one that exists. Returns an
// open descriptor that the caller closes, or -1 with err set.
int openDir(const std::string& dir, std::string* err) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        if (err) *err = "cannot create " + dir + ": " + strerror(errno);
        return -1;
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && err) *err = "cannot open " + dir + ": " + strerror(errno);
    return fd;
}
}  // namespace

bool saveResultAt(const Result& r, int dirfd, std::string* err) {
    // Each write has "&& ok" on its right, so every file is attempted even after an earlier
    // failure. err then holds the message of the last failure.
    bool ok = writeFileAt(dirfd, "transcript.txt", r.transcript(), err);
    ok = writeFileAt(dirfd, "dialogue.txt", r.dialogue(), err) && ok;
    ok = savePanelsAt(r.commands, r.model, dirfd, nullptr, err) && ok;
    ok = savePreviewsAt(r.commands, r.model, dirfd, err) && ok;
    return ok;
}

}  // namespace detail

bool detail::writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    // The path is split at its last '/'. For example, "/x" gives directory "/" and name "x", and
    // "x" gives directory "." and name "x". A trailing '/' leaves an empty name, which writeFileAt
    // rejects. No error text is returned.
    std::string dir = ".", name = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = detail::writeFileAt(fd, name, data, nullptr);
    close(fd);
    return ok;
}

bool writePng(const std::string& path, const Picture& pic) {
    std::vector<uint8_t> png = detail::encodePng(pic);
    return !png.empty() && detail::writeFile(path, png);
}

// Errors are dropped. The result lists only the files actually written, and is empty if the
// directory cannot be opened.
std::vector<std::string> Decoder::savePanels(const std::string& dir) const {
    std::vector<std::string> names;
    int fd = detail::openDir(dir, nullptr);
    if (fd < 0) return names;
    detail::savePanelsAt(m_cmds, m_model, fd, &names, nullptr);
    close(fd);
    return names;
}

bool saveResult(const Result& r, const std::string& dir, std::string* err) {
    int fd = detail::openDir(dir, err);
    if (fd < 0) return false;
    bool ok = detail::saveResultAt(r, fd, err);
    close(fd);
    return ok;
}

}  // namespace kvemu
