// The filter's image class over FreeImage, with its pixel operations.
#include "Image/ximage.h"

#include "Log/ILogManager.h"
#include "common.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Wraps one FreeImage bitmap per xImage and adds the filter's pixel work on top: library calls
// that build a new bitmap hand it to Replace, which frees the old one, while the hand-written
// loops change bytes in place. s_objCount counts live instances across the process, so the first
// constructor initialises FreeImage and the last destructor de-initialises it. Colour conversion
// goes through Little CMS, with one process-wide cache that keeps the last transform and the
// colours it has already turned. The halftoning, plane-splitting, mask-painting and blur helpers
// each need a particular bit depth and return false on any other. The statics here (the counter,
// the dither tables and the transform cache) are shared by every instance.
int32_t xImage::s_objCount = 0;

namespace {

// ---------------------------------------------------------------------------
// Ordered-dither tables. Each is given by its first rows; row r + P is row r
// turned right by S places.

struct DitherDef {
    // Rows and columns of the full table; OrderDitherByte picks an entry by y % rows and x % cols.
    int rows;
    int cols;
    int period;  // P: rows given
    int shift;   // S
    // A pixel is compared with max(entry - offset, 0) / divisor, so the entries become thresholds
    // in the range 0 to 1.
    double divisor;
    double offset;
    const int* first;  // P rows of cols entries
};

const int kFirst0[] = {14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2};
const int kFirst1[] = {11, 15, 8, 10, 2, 18, 19, 4, 14, 22, 6,
                       12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5};
const int kFirst2[] = {3,  8,  1,  21, 15, 34, 43, 38, 23, 30, 25,
                       7,  13, 9,  16, 10, 28, 39, 32, 29, 36, 31,
                       12, 18, 14, 11, 5,  22, 33, 26, 35, 41, 37,
                       17, 24, 19, 6,  2,  16, 27, 20, 40, 44, 42};
const int kFirst3[] = {2,  9,  14, 18, 5,  0,  7,  16, 12, 11, 3,  8,  21, 30, 25, 20, 6, 13,
                       26, 35, 34, 29, 19, 17, 31, 32, 33, 24, 15, 4,  22, 27, 28, 23, 10};

// One entry for each type that OrderDitherByte accepts (0 to 3); the type is the index.
const DitherDef kDitherDefs[4] = {
    {15, 15, 1, 4, 16.0, 0.0, kFirst0},
    {22, 11, 2, 3, 23.0, 1.0, kFirst1},
    {44, 11, 4, 3, 45.0, 0.0, kFirst2},
    {35, 35, 1, 6, 36.0, 0.0, kFirst3},
};

// The whole table of one type, row by row.
const std::vector<double>& DitherTable(int type)
{
    // There is one table per type, built on its first request and reused on every later call.
    static std::vector<double> tables[4];
    std::vector<double>& t = tables[type];
    if (t.empty()) {
        const DitherDef& d = kDitherDefs[type];
        t.resize(static_cast<size_t>(d.rows) * d.cols);
        for (int r = 0; r < d.rows; ++r) {
            for (int c = 0; c < d.cols; ++c) {
                double v;
                // The first P rows are copied from the given entries; every later row is derived
                // from rows already filled, so the loop must go top down.
                if (r < d.period) {
                    v = d.first[r * d.cols + c];
                } else {
                    // c - shift can be negative, so the double modulo keeps the index in
                    // 0..cols-1. For type 0 (cols 15, shift 4), column 0 of row 1 takes column ((0
                    // - 4) % 15 + 15) % 15 = 11 of row 0.
                    int from = ((c - d.shift) % d.cols + d.cols) % d.cols;
                    v = t[static_cast<size_t>(r - d.period) * d.cols + from];
                }
                t[static_cast<size_t>(r) * d.cols + c] = v;
            }
        }
    }
    return t;
}

// Restores the process file-creation mask when it goes out of scope.
class UmaskScope {
public:
    // A mask of -1 leaves the process umask alone, and the destructor then restores nothing.
    explicit UmaskScope(int mask) : m_active(mask != -1)
    {
        // umask returns the previous mask, which is kept so the destructor can put it back.
        if (m_active) m_old = umask(static_cast<mode_t>(mask));
    }
    ~UmaskScope()
    {
        if (m_active) umask(m_old);
    }

private:
    bool m_active;
    mode_t m_old = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Lifetime

xImage::xImage()
{
    // Only the first live instance initialises the library; the destructor mirrors this with the
    // count.
    if (s_objCount <= 0) FreeImage_Initialise(FALSE);
    ++s_objCount;
    m_pDib = nullptr;
}

// Builds the bitmap from a caller's buffer; on any rejected argument the object stays empty
// (m_pDib null) rather than failing.
xImage::xImage(unsigned char* bits, unsigned pitch, unsigned width, unsigned height, unsigned bpp)
    : xImage()
{
    if (bits == nullptr) return;
    // A stride shorter than a row would read past the caller's buffer.
    unsigned long long rowBytes = (static_cast<unsigned long long>(width) * bpp + 7) / 8;
    // The casts below need each value to fit in int. FreeImage also reads pitch bytes per row, so
    // a pitch below the packed row size is refused. For example, width 10 at 24 bpp needs 30 bytes
    // per row.
    if (pitch < rowBytes || width > INT_MAX || height > INT_MAX || pitch > INT_MAX) return;
    // The masks give the channel layout for 16-bit and deeper input. FALSE means the buffer is
    // read bottom-up, FreeImage's own row order.
    m_pDib = FreeImage_ConvertFromRawBits(bits, static_cast<int>(width), static_cast<int>(height),
                                          static_cast<int>(pitch), bpp, 0xFF0000, 0x00FF00,
                                          0x0000FF, FALSE);
}

xImage::~xImage()
{
    if (m_pDib != nullptr) {
        FreeImage_Unload(m_pDib);
        m_pDib = nullptr;
    }
    // The library is de-initialised only when no instance is left alive.
    --s_objCount;
    if (s_objCount <= 0) FreeImage_DeInitialise();
}

// Takes ownership of dib and frees the previous bitmap. Passing the bitmap already held does
// nothing, so calling this with the current pointer never frees it.
void xImage::Replace(FIBITMAP* dib)
{
    FIBITMAP* old = m_pDib;
    m_pDib = dib;
    if (old != nullptr && old != dib) FreeImage_Unload(old);
}

bool xImage::Create(unsigned width, unsigned height, unsigned bpp)
{
    // The values are cast to int for FreeImage, so anything larger is refused. The old image is
    // kept whenever false is returned.
    if (width > INT_MAX || height > INT_MAX || bpp > INT_MAX) return false;
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                                       static_cast<int>(bpp), 0, 0, 0);
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

void xImage::Destory()
{
    // Frees the bitmap and leaves the object empty; later getters then return 0 or null.
    Replace(nullptr);
}

namespace {

// FreeImage reads through these from a stream the filter opened itself.
unsigned DLL_CALLCONV StreamRead(void* buffer, unsigned size, unsigned count, fi_handle h)
{
    return static_cast<unsigned>(fread(buffer, size, count, static_cast<FILE*>(h)));
}

// Writing is refused: these callbacks serve only LoadFromHandle.
unsigned DLL_CALLCONV StreamWrite(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV StreamSeek(fi_handle h, long offset, int origin)
{
    return fseek(static_cast<FILE*>(h), offset, origin);
}

long DLL_CALLCONV StreamTell(fi_handle h)
{
    return ftell(static_cast<FILE*>(h));
}

}  // namespace

// The descriptor from OpenRegularFile passes to the FILE stream, so fclose releases both. Only a
// failed fdopen needs the explicit close.
bool xImage::Load(const char* path, FREE_IMAGE_FORMAT format, int flags)
{
    // Masks are read by fixed names: only a regular file is opened.
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    FreeImageIO io = {StreamRead, StreamWrite, StreamSeek, StreamTell};
    FIBITMAP* dib = FreeImage_LoadFromHandle(format, &io, file, flags);
    // The stream is closed whether or not decoding worked; by then LoadFromHandle has returned.
    fclose(file);
    // A failed load keeps the current image.
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

// The umask applies only while FreeImage_Save runs, so it affects the permissions of a file the
// save creates. The previous mask is restored when scope ends.
bool xImage::Save(const char* path, FREE_IMAGE_FORMAT format, int flags, int mask)
{
    if (m_pDib == nullptr || path == nullptr) return false;
    UmaskScope scope(mask);
    return FreeImage_Save(format, m_pDib, path, flags) != FALSE;
}

// Gives target a new bitmap of the same size and depth; pixels are copied only when withPixels is
// set. An empty source counts as success and leaves target unchanged.
bool xImage::CopyTo(xImage* target, bool withPixels)
{
    if (target == nullptr) return false;
    if (m_pDib == nullptr) return true;
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(GetWidth()), static_cast<int>(GetHeight()),
                                       static_cast<int>(GetBpp()), 0, 0, 0);
    if (dib == nullptr) return false;
    // Both have the same size and depth, hence the same pitch.
    if (withPixels) memcpy(FreeImage_GetBits(dib), GetBits(), DataBytes());
    target->Replace(dib);
    return true;
}

// Unlike CopyTo, FreeImage_Clone duplicates the whole bitmap, palette and metadata included.
// Cloning into itself is refused.
bool xImage::CloneTo(xImage* target) const
{
    if (target == nullptr || target == this) return false;
    if (m_pDib == nullptr) return true;
    FIBITMAP* dib = FreeImage_Clone(m_pDib);
    if (dib == nullptr) return false;
    target->Replace(dib);
    return true;
}

// ---------------------------------------------------------------------------
// Queries

BYTE* xImage::GetBits() const
{
    return m_pDib ? FreeImage_GetBits(m_pDib) : nullptr;
}

unsigned xImage::GetWidth() const
{
    return m_pDib ? FreeImage_GetWidth(m_pDib) : 0;
}

unsigned xImage::GetHeight() const
{
    return m_pDib ? FreeImage_GetHeight(m_pDib) : 0;
}

unsigned xImage::GetPitch() const
{
    return m_pDib ? FreeImage_GetPitch(m_pDib) : 0;
}

unsigned xImage::GetBpp() const
{
    return m_pDib ? FreeImage_GetBPP(m_pDib) : 0;
}

BYTE* xImage::GetScanLine(int row) const
{
    // Row 0 is FreeImage's first stored scanline, which is the bottom row of the picture.
    // Out-of-range rows give null instead of a pointer outside the pixels.
    if (m_pDib == nullptr || row < 0 || static_cast<unsigned>(row) >= GetHeight()) return nullptr;
    return FreeImage_GetScanLine(m_pDib, row);
}

unsigned xImage::GetDataSize() const
{
    // Includes each row's padding: for example, width 10 at 24 bpp has pitch 32, so 10 rows give
    // 320 bytes.
    return GetPitch() * GetHeight();
}

FREE_IMAGE_COLOR_TYPE xImage::GetColorType() const
{
    // An empty image reports grey with black as zero.
    return m_pDib ? FreeImage_GetColorType(m_pDib) : FIC_MINISBLACK;
}

// ---------------------------------------------------------------------------
// Library-backed changes

bool xImage::Rotate(double angle)
{
    if (m_pDib == nullptr) return false;
    // The rotated result can have a different size; the null argument asks FreeImage for its
    // default background.
    FIBITMAP* dib = FreeImage_Rotate(m_pDib, angle, nullptr);
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

bool xImage::FlipVertical()
{
    if (m_pDib == nullptr) return false;
    return FreeImage_FlipVertical(m_pDib) != FALSE;
}

bool xImage::ToGray()
{
    if (m_pDib == nullptr) return false;
    // FreeImage picks the conversion by source depth; EnsureGray checks that the result really is
    // 8-bit.
    FIBITMAP* dib = FreeImage_ConvertTo8Bits(m_pDib);
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

bool xImage::To24Bits()
{
    if (m_pDib == nullptr) return false;
    // A 24-bit image is left untouched and counts as converted.
    if (GetBpp() == 24) return true;
    FIBITMAP* dib = FreeImage_ConvertTo24Bits(m_pDib);
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

bool xImage::Invert()
{
    if (m_pDib == nullptr) return false;
    return FreeImage_Invert(m_pDib) != FALSE;
}

bool xImage::Resample(unsigned width, unsigned height, FREE_IMAGE_FILTER filter)
{
    if (m_pDib == nullptr) return false;
    // Same size returns true without resampling, so the pixels stay bit for bit.
    if (width == GetWidth() && height == GetHeight()) return true;
    if (width > INT_MAX || height > INT_MAX) return false;
    FIBITMAP* dib =
        FreeImage_Rescale(m_pDib, static_cast<int>(width), static_cast<int>(height), filter);
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

bool xImage::Thresdhold(BYTE level)
{
    if (m_pDib == nullptr) return false;
    // FreeImage_Threshold returns a new bitmap, which replaces this one; Thresdhold8Bits instead
    // keeps 8 bits and works in place.
    FIBITMAP* dib = FreeImage_Threshold(m_pDib, level);
    if (dib == nullptr) return false;
    Replace(dib);
    return true;
}

// ---------------------------------------------------------------------------
// Whole-image moves, colour and export

bool xImage::CenFormat(int width, int height)
{
    unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) return false;
    if (width <= 0 || height <= 0) return false;
    FIBITMAP* dib = FreeImage_Allocate(width, height, static_cast<int>(bpp), 0, 0, 0);
    if (dib == nullptr) return false;
    BYTE* dst = FreeImage_GetBits(dib);
    unsigned dstPitch = FreeImage_GetPitch(dib);
    memset(dst, 255, static_cast<size_t>(dstPitch) * static_cast<unsigned>(height));

    const int w = static_cast<int>(GetWidth());
    const int h = static_cast<int>(GetHeight());
    // Where the image is larger, sx and sy skip half the excess; where it is smaller, dx and dy
    // move it in by half the gap. For example, w 100 into width 80 gives sx 10 and dx 0, and 80
    // pixels are copied per row. An odd difference leaves the extra pixel on the far side.
    const int sx = std::max(w - width, 0) / 2;
    const int sy = std::max(h - height, 0) / 2;
    const int dx = std::max(width - w, 0) / 2;
    const int dy = std::max(height - h, 0) / 2;
    const int rows = std::min(h, height);
    const size_t runBytes = static_cast<size_t>(std::min(w, width)) * (bpp / 8);
    const BYTE* src = GetBits();
    const unsigned srcPitch = GetPitch();
    for (int i = 0; i < rows; ++i) {
        memcpy(dst + static_cast<size_t>(dy + i) * dstPitch + static_cast<size_t>(dx) * (bpp / 8),
               src + static_cast<size_t>(sy + i) * srcPitch + static_cast<size_t>(sx) * (bpp / 8),
               runBytes);
    }
    Replace(dib);
    return true;
}

bool xImage::Offset(int dx, int dy)
{
    unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) return false;
    // Uncovered pixels become 255 in a black-is-zero grey image and 0 in every other kind.
    const BYTE fill = GetColorType() == FIC_MINISBLACK ? 255 : 0;
    const size_t size = DataBytes();
    // Pixels are moved through a scratch copy, because shifting in place would overwrite sources
    // not yet read.
    std::unique_ptr<BYTE[]> scratch(new (std::nothrow) BYTE[size]);
    if (!scratch) return false;
    memset(scratch.get(), fill, size);

    const long long w = GetWidth();
    const long long h = GetHeight();
    const size_t pitch = GetPitch();
    const size_t bytes = bpp / 8;
    BYTE* bits = GetBits();
    // Only the pixels whose target lies inside the image move.
    const long long x0 = std::max(0LL, -static_cast<long long>(dx));
    // For example, w 10 and dx 3 give x0 0 and x1 7, so source columns 0 to 6 land on 3 to 9. For
    // dx -3, columns 3 to 9 land on 0 to 6.
    const long long x1 = std::min(w, w - dx);
    const long long y0 = std::max(0LL, -static_cast<long long>(dy));
    const long long y1 = std::min(h, h - dy);
    for (long long y = y0; y < y1; ++y) {
        for (long long x = x0; x < x1; ++x) {
            memcpy(scratch.get() + static_cast<size_t>(y + dy) * pitch +
                       static_cast<size_t>(x + dx) * bytes,
                   bits + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes, bytes);
        }
    }
    // The scratch holds the whole image, padding included, so one copy replaces every byte.
    memcpy(bits, scratch.get(), size);
    return true;
}

namespace {

// The colours that one transform has turned already, so that each colour
// of the pages goes through the transform once (a card holds far fewer
// colours than pixels). Direct-mapped: each entry holds a 24-bit colour in
// its low bits, the transform's result above it, and bit 63 when in use.
class ColourMemo {
public:
    // Empties the table; the next TransformRow allocates it again, all zero and so all unused.
    void Clear() { m_table.clear(); }

    // Transforms the row's 3-byte pixels in place.
    void TransformRow(cmsHTRANSFORM transform, BYTE* row, unsigned width)
    {
        // 2^16 slots of 64 bits each, allocated on first use.
        if (m_table.empty()) m_table.assign(size_t(1) << kSlotBits, 0);
        m_at.clear();
        m_in.clear();
        // A run of one colour: its result is that of the pixel before.
        uint32_t lastColour = 0;
        // A valid entry always has kUsed set, so 0 here means no colour is remembered from the
        // previous pixel.
        uint64_t lastEntry = 0;
        for (unsigned x = 0; x < width; ++x) {
            BYTE* px = row + 3 * static_cast<size_t>(x);
            // The three bytes pack into the low 24 bits: byte 0 lowest and byte 2 highest.
            const uint32_t colour = px[0] | px[1] << 8 | px[2] << 16;
            uint64_t entry = lastEntry;
            if (entry == 0 || colour != lastColour) {
                entry = m_table[Slot(colour)];
                // A slot holds one colour only. A different colour hashed to the same slot counts
                // as unknown and later overwrites it.
                if ((entry & kUsed) == 0 || static_cast<uint32_t>(entry & 0xFFFFFF) != colour) {
                    m_at.push_back(x);
                    m_in.insert(m_in.end(), px, px + 3);
                    // After a miss, the next pixel looks itself up again, even if it has the same
                    // colour. A colour missing twice in one row is queued twice, because the table
                    // is only filled after the batch.
                    lastEntry = 0;
                    continue;
                }
                lastColour = colour;
                lastEntry = entry;
            }
            // Bits 24 to 47 hold the three result bytes, in the same order as the input bytes.
            px[0] = static_cast<BYTE>(entry >> 24);
            px[1] = static_cast<BYTE>(entry >> 32);
            px[2] = static_cast<BYTE>(entry >> 40);
        }
        if (m_at.empty()) return;
        // The colours not known yet, in one call.
        m_out.resize(m_in.size());
        // The formats are 3 bytes per pixel, so m_in and m_out hold m_at.size() pixels packed.
        cmsDoTransform(transform, m_in.data(), m_out.data(),
                       static_cast<cmsUInt32Number>(m_at.size()));
        for (size_t i = 0; i < m_at.size(); ++i) {
            const BYTE* in = &m_in[3 * i];
            const BYTE* out = &m_out[3 * i];
            BYTE* px = row + 3 * static_cast<size_t>(m_at[i]);
            px[0] = out[0];
            px[1] = out[1];
            px[2] = out[2];
            const uint32_t colour = in[0] | in[1] << 8 | in[2] << 16;
            // Remembers the colour for later rows and pages; it replaces whatever colour held that
            // slot.
            m_table[Slot(colour)] = kUsed | static_cast<uint64_t>(out[0]) << 24 |
                                    static_cast<uint64_t>(out[1]) << 32 |
                                    static_cast<uint64_t>(out[2]) << 40 | colour;
        }
    }

private:
    static const unsigned kSlotBits = 16;
    static const uint64_t kUsed = 1ULL << 63;
    // Multiplies by a fixed odd constant and keeps the top 16 bits of the 32-bit product as the
    // slot, 0 to 65535.
    static size_t Slot(uint32_t colour) { return (colour * 0x9E3779B1u) >> (32 - kSlotBits); }

    std::vector<uint64_t> m_table;
    std::vector<unsigned> m_at;  // the row's pixels whose colour was not known
    std::vector<BYTE> m_in, m_out;
};

// The transform of the last profile pair, kept for the pages after it:
// building it costs far more than applying it to a page.
class TransformCache {
public:
    ~TransformCache() { Clear(); }

    // The kept transform, when it was built from these files as they are
    // now; the files' stamps as they are now go to inNow and outNow.
    cmsHTRANSFORM Find(const char* in, const char* out, FileStamp& inNow, FileStamp& outNow)
    {
        // Find returns null whenever either file cannot be stamped now, the paths differ from
        // those kept, or either stamp has changed.
        const bool stamped = StampOf(in, inNow) && StampOf(out, outNow);
        if (!stamped || m_transform == nullptr || m_in != in || m_out != out) return nullptr;
        return inNow == m_inStamp && outNow == m_outStamp ? m_transform : nullptr;
    }
    // Keeps a transform just built from the files that Find stamped, unless
    // one of them changed meanwhile; true when it is kept (and owned here).
    bool Keep(cmsHTRANSFORM transform, const char* in, const char* out, const FileStamp& inBefore,
              const FileStamp& outBefore)
    {
        // The previous transform and its memo go first, even when the new one is not kept
        // afterwards. This way the memo never holds results of a different transform.
        Clear();
        FileStamp inNow, outNow;
        // Stamps are taken again after the build. If a file changed between Find and now, the
        // transform might not match the files as they now are, and it is not kept.
        if (!StampOf(in, inNow) || !StampOf(out, outNow) || inNow != inBefore ||
            outNow != outBefore)
            return false;
        m_transform = transform;
        m_in = in;
        m_out = out;
        m_inStamp = inNow;
        m_outStamp = outNow;
        return true;
    }
    void Clear()
    {
        // Owned here only once Keep accepted it; a transform that was not kept is deleted by its
        // caller instead.
        if (m_transform != nullptr) cmsDeleteTransform(m_transform);
        m_transform = nullptr;
        m_memo.Clear();
    }
    // The colours of the kept transform.
    ColourMemo& Memo() { return m_memo; }

private:
    cmsHTRANSFORM m_transform = nullptr;
    ColourMemo m_memo;
    std::string m_in, m_out;
    FileStamp m_inStamp, m_outStamp;
};

TransformCache& Transforms()
{
    // One cache for the whole process, built on first use.
    static TransformCache cache;
    return cache;
}

// A profile read by a fixed name: only a regular file is opened.
cmsHPROFILE OpenProfile(const char* path)
{
    std::vector<unsigned char> bytes;
    // An empty file or one over 4 GiB is refused before the size is narrowed to cmsUInt32Number.
    if (!ReadRegularFile(path, bytes) || bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

// Opens both profiles and builds their transform; logs what fails.
cmsHTRANSFORM BuildTransform(const char* inputProfile, const char* outputProfile)
{
    cmsHPROFILE input = OpenProfile(inputProfile);
    if (input == nullptr) {
        KV_LOG(LOG_ERROR, "OpenProfileFromFile %s failed", inputProfile);
        return nullptr;
    }
    cmsHPROFILE output = OpenProfile(outputProfile);
    if (output == nullptr) {
        KV_LOG(LOG_ERROR, "OpenProfileFromFile %s failed", outputProfile);
        cmsCloseProfile(input);
        return nullptr;
    }
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    // Once the transform exists, the profiles are no longer needed and are closed.
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    if (transform == nullptr) KV_LOG(LOG_ERROR, "cmsCreateTransform failed");
    return transform;
}

}  // namespace

// Needs a 24-bit image. Converts each pixel from the first profile to the second, in place and
// with perceptual intent.
bool xImage::ColorTransform(const char* inputProfile, const char* outputProfile)
{
    if (m_pDib == nullptr || inputProfile == nullptr || outputProfile == nullptr) return false;
    if (GetBpp() != 24) return false;

    // The same files as for the page before: the same transform. Anything
    // else is opened and built anew, and fails and logs as it would.
    TransformCache& cache = Transforms();
    FileStamp inStamp, outStamp;
    // Find also fills inStamp and outStamp, which Keep then compares against.
    cmsHTRANSFORM transform = cache.Find(inputProfile, outputProfile, inStamp, outStamp);
    bool kept = transform != nullptr;
    if (!kept) {
        transform = BuildTransform(inputProfile, outputProfile);
        if (transform == nullptr) return false;
        // When Keep refuses, the transform is used for this page only and deleted at the end.
        kept = cache.Keep(transform, inputProfile, outputProfile, inStamp, outStamp);
    }

    // Each row in place; a pixel's result depends on its colour alone.
    // Row padding ends up 0.
    ColourMemo single;
    // Only a kept transform may use the shared memo. A transform used once gets a fresh, empty
    // memo, so colours of a different transform are never mixed in.
    ColourMemo& memo = kept ? cache.Memo() : single;
    const unsigned pitch = GetPitch();
    const unsigned height = GetHeight();
    const unsigned width = GetWidth();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    BYTE* bits = GetBits();
    for (unsigned r = 0; r < height; ++r) {
        BYTE* row = bits + static_cast<size_t>(r) * pitch;
        memo.TransformRow(transform, row, width);
        // Padding is pitch - rowBytes bytes: for width 10, pitch 32 leaves 2 bytes.
        memset(row + rowBytes, 0, pitch - rowBytes);
    }
    if (!kept) cmsDeleteTransform(transform);
    return true;
}

bool xImage::ConvertRgbAndBgr()
{
    // Only 3-byte pixels are swapped; other depths are refused.
    if (m_pDib == nullptr || GetBpp() != 24) return false;
    const unsigned height = GetHeight();
    const unsigned width = GetWidth();
    KV_LOG(LOG_DEBUG, "ConvertRgbAndBgr height: %d, width: %d", static_cast<int>(height),
           static_cast<int>(width));
    const unsigned pitch = GetPitch();
    BYTE* bits = GetBits();
    for (unsigned r = 0; r < height; ++r) {
        BYTE* px = bits + static_cast<size_t>(r) * pitch;
        // Only the width * 3 bytes of pixels are walked; row padding is left untouched.
        for (BYTE* end = px + static_cast<size_t>(width) * 3; px != end; px += 3) {
            const BYTE first = px[0];
            px[0] = px[2];
            px[2] = first;
        }
    }
    return true;
}

// Copies the top rowBytes of each stored row, dropping the padding, into out. out is replaced only
// on success.
bool xImage::ExtractValidBytes(std::vector<unsigned char>& out, unsigned rowBytes, unsigned rows)
{
    if (m_pDib == nullptr) return false;
    const unsigned pitch = GetPitch();
    // 0 means the packed width of the image: for example, 1 bpp and width 10 give (10 + 7) / 8 = 2
    // bytes.
    if (rowBytes == 0)
        rowBytes = static_cast<unsigned>((static_cast<unsigned long long>(GetBpp()) * GetWidth() + 7) / 8);
    // A longer row would read past the pixel memory.
    if (rowBytes > pitch) return false;
    // 0 or more rows than the image has means all rows.
    if (rows == 0 || rows > GetHeight()) rows = GetHeight();
    std::vector<unsigned char> bytes;
    // The vector is filled before out is touched, so a failed allocation leaves out unchanged.
    try {
        bytes.assign(static_cast<size_t>(rowBytes) * rows, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const BYTE* bits = GetBits();
    for (unsigned r = 0; r < rows; ++r)
        memcpy(bytes.data() + static_cast<size_t>(r) * rowBytes,
               bits + static_cast<size_t>(r) * pitch, rowBytes);
    out.swap(bytes);
    return true;
}

// ---------------------------------------------------------------------------
// Halftoning and planes

bool xImage::EnsureGray()
{
    // Any other depth is converted; the result is checked because the conversion might not give 8
    // bits.
    if (GetBpp() == 8) return true;
    return ToGray() && GetBpp() == 8;
}

// Thresholds a grey copy of the image against the tiled table of the given type, giving an 8-bit
// image of only 0 and 255.
bool xImage::OrderDitherByte(int type)
{
    if (m_pDib == nullptr || type < 0 || type > 3) return false;
    if (!EnsureGray()) return false;

    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8, 0, 0, 0);
    if (dib == nullptr) return false;

    const DitherDef& d = kDitherDefs[type];
    const std::vector<double>& table = DitherTable(type);
    const unsigned srcPitch = GetPitch();
    const unsigned dstPitch = FreeImage_GetPitch(dib);
    const BYTE* src = GetBits();
    BYTE* dst = FreeImage_GetBits(dib);
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* s = src + static_cast<size_t>(y) * srcPitch;
        BYTE* o = dst + static_cast<size_t>(y) * dstPitch;
        const double* trow = &table[static_cast<size_t>(y % d.rows) * d.cols];
        for (unsigned x = 0; x < width; ++x) {
            const double v = s[x];
            const double t = std::max(trow[x % d.cols] - d.offset, 0.0);
            // For type 0 (divisor 16, offset 0), entry 8 gives a threshold of 0.5. Pixel 128 gives
            // 0.502 and turns 255; pixel 127 gives 0.498 and turns 0. Pixels of 245 and up always
            // turn 255.
            o[x] = (v / 255.0 > t / d.divisor || s[x] >= 245) ? 255 : 0;
        }
    }
    Replace(dib);
    return true;
}

// Types 0 and 1 are FreeImage's error-diffusion and 6x6 cluster dithers; type 2 is a plain
// threshold at 128. Any other type is refused.
bool xImage::Dither(int type)
{
    if (m_pDib == nullptr) return false;
    FIBITMAP* dib;
    switch (type) {
    case 0: dib = FreeImage_Dither(m_pDib, FID_FS); break;
    case 1: dib = FreeImage_Dither(m_pDib, FID_CLUSTER6x6); break;
    case 2: dib = FreeImage_Threshold(m_pDib, 128); break;
    default: return false;
    }
    if (dib == nullptr) return false;
    KV_LOG(LOG_DEBUG, "Size of image after dither: %d, width: %d, height: %d, pitch: %d",
           static_cast<int>(FreeImage_GetDIBSize(dib)), static_cast<int>(FreeImage_GetWidth(dib)),
           static_cast<int>(FreeImage_GetHeight(dib)), static_cast<int>(FreeImage_GetPitch(dib)));
    Replace(dib);
    return true;
}

// Moves pure black pixels of this image into k, a new 8-bit plane of the same size. Each moved
// pixel is set to 255 in k and to all 255 bytes here. Pixels with any non-zero byte stay where
// they are.
bool xImage::ExtractBlack(xImage* mask, xImage* k)
{
    if (k == nullptr || m_pDib == nullptr) return false;
    // k is recreated below, so it must not share memory with the image it reads from or with the
    // mask.
    if (k == this || k == mask) return false;
    if (mask != nullptr && (mask->IsEmpty() || mask->GetBpp() != 8 ||
                            mask->GetWidth() != GetWidth() || mask->GetHeight() != GetHeight()))
        return false;
    if (GetBpp() < 8) return false;
    if (!k->Create(GetWidth(), GetHeight(), 8)) return false;

    const size_t bytes = BytesPerPixel();
    const size_t planeSize = k->DataBytes();
    // Linear walk: pixel i of the page pairs with byte i of the planes; it
    // stops where a whole pixel no longer fits the page or the plane.
    const size_t count = std::min<size_t>(DataBytes() / bytes, planeSize);
    // Black moves where the mask is black: 0 in a black-is-zero grey mask,
    // 255 in any other.
    const BYTE* m = mask ? mask->GetBits() : nullptr;
    // With no mask every pixel passes, so pass is not consulted.
    const BYTE pass = mask != nullptr && mask->GetColorType() != FIC_MINISBLACK ? 255 : 0;
    BYTE* kb = k->GetBits();
    BYTE* p = GetBits();
    if (bytes == 3) {
        // The pages' own depth, without the byte loop.
        for (size_t i = 0; i < count; ++i) {
            if (m != nullptr && m[i] != pass) continue;
            BYTE* px = p + 3 * i;
            // Only a pixel whose three bytes are all 0 counts as black.
            if ((px[0] | px[1] | px[2]) != 0) continue;
            kb[i] = 255;
            px[0] = px[1] = px[2] = 255;
        }
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        if (m != nullptr && m[i] != pass) continue;
        BYTE* px = p + i * bytes;
        BYTE any = 0;
        for (size_t b = 0; b < bytes; ++b) any |= px[b];
        if (any != 0) continue;
        kb[i] = 255;
        memset(px, 255, bytes);
    }
    return true;
}

// Splits a 24-bit image into three 8-bit planes, each holding the inverse of one byte: 255 -
// value, so 200 becomes 55. Byte 0 goes to y, byte 1 to m and byte 2 to c.
bool xImage::ExtractYMC(xImage* y, xImage* m, xImage* c)
{
    if (m_pDib == nullptr || y == nullptr || m == nullptr || c == nullptr) return false;
    if (y == this || m == this || c == this) return false;
    // The walk takes 3-byte pixels; other depths would run past the planes.
    if (GetBpp() != 24) return false;
    const unsigned w = GetWidth();
    const unsigned h = GetHeight();
    if (!y->Create(w, h, 8) || !m->Create(w, h, 8) || !c->Create(w, h, 8)) return false;

    // Linear walk as in ExtractBlack: pixel i is bytes 3i to 3i+2 of the page, and byte i of each
    // plane.
    const size_t count = std::min<size_t>(DataBytes() / 3, y->DataBytes());
    const BYTE* __restrict p = GetBits();
    BYTE* __restrict yb = y->GetBits();
    BYTE* __restrict mb = m->GetBits();
    BYTE* __restrict cb = c->GetBits();
    for (size_t i = 0; i < count; ++i, p += 3) {
        yb[i] = static_cast<BYTE>(~p[0]);
        mb[i] = static_cast<BYTE>(~p[1]);
        cb[i] = static_cast<BYTE>(~p[2]);
    }
    return true;
}

bool xImage::Thresdhold8Bits(BYTE level)
{
    if (m_pDib == nullptr || !EnsureGray()) return false;
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    const unsigned pitch = GetPitch();
    BYTE* bits = GetBits();
    for (unsigned yy = 0; yy < height; ++yy) {
        BYTE* row = bits + static_cast<size_t>(yy) * pitch;
        // The comparison is strict: a pixel equal to level turns 0.
        for (unsigned x = 0; x < width; ++x) row[x] = row[x] > level ? 255 : 0;
    }
    return true;
}

namespace {

// Eight bytes of the value v in one word.
uint64_t Spread(BYTE v)
{
    // For example, v 0xAB gives 0xABABABABABABABAB.
    return 0x0101010101010101ULL * v;
}

// Index of the first byte of p[0, n) other than v; n when there is none.
size_t FirstOther(const BYTE* p, size_t n, BYTE v)
{
    const uint64_t all = Spread(v);
    size_t i = 0;
    // Eight bytes are compared at a time. memcpy reads the word without any alignment demand on p.
    // The byte loop then finds the exact byte, and also covers the tail shorter than eight bytes.
    for (uint64_t word; i + 8 <= n; i += 8) {
        memcpy(&word, p + i, 8);
        if (word != all) break;
    }
    while (i < n && p[i] == v) ++i;
    return i;
}

// Index of the last byte of p[0, n) other than v; n when there is none.
size_t LastOther(const BYTE* p, size_t n, BYTE v)
{
    const uint64_t all = Spread(v);
    size_t end = n;
    for (uint64_t word; end >= 8; end -= 8) {
        memcpy(&word, p + end - 8, 8);
        if (word != all) break;
    }
    while (end > 0 && p[end - 1] == v) --end;
    // For example, with n 10 and only p[3] different, the word at 2..9 differs, the byte loop
    // stops with end at 4, and 3 is returned.
    return end == 0 ? n : end - 1;
}

}  // namespace

// Finds the smallest rectangle holding every pixel with any byte other than the background value.
// For a 24-bit pixel, one differing channel is enough.
tagXRECT xImage::GetValidRect(bool blackBackground) const
{
    tagXRECT rect = {0, 0, 0, 0};
    if (m_pDib == nullptr) return rect;
    const int w = static_cast<int>(GetWidth());
    const int h = static_cast<int>(GetHeight());
    // Starts inverted (left w-1, top h-1, right 0, bottom 0), so the first non-background row sets
    // all four edges. An image that is all background returns this inverted rectangle.
    rect.left = w - 1;
    rect.top = h - 1;
    const unsigned bytes = BytesPerPixel();
    // When BytesPerPixel gives 0 (depths under 8 bits), the inverted rectangle is returned without
    // scanning.
    if (bytes == 0) return rect;
    const BYTE background = blackBackground ? 0 : 255;
    const unsigned pitch = GetPitch();
    const size_t rowBytes = static_cast<size_t>(w) * bytes;
    const BYTE* bits = GetBits();
    // Per row the first and the last byte that differ give its first and
    // last pixel that does.
    for (int yy = 0; yy < h; ++yy) {
        const BYTE* row = bits + static_cast<size_t>(yy) * pitch;
        const size_t first = FirstOther(row, rowBytes, background);
        if (first == rowBytes) continue;
        // LastOther always finds a byte here, because FirstOther already did.
        const size_t last = LastOther(row, rowBytes, background);
        rect.left = std::min(rect.left, static_cast<int>(first / bytes));
        rect.top = std::min(rect.top, yy);
        rect.right = std::max(rect.right, static_cast<int>(last / bytes));
        rect.bottom = std::max(rect.bottom, yy);
    }
    return rect;
}

// ---------------------------------------------------------------------------
// Masks

bool xImage::SetNeighborEmpty(BYTE* pixels, int x, int y, int width, int height, int radius,
                              int bytesPerPixel, BYTE value)
{
    if (pixels == nullptr) return false;
    // A negative radius paints nothing; this still counts as success, and only a null buffer is
    // reported as failure.
    if (radius < 0 || bytesPerPixel <= 0) return true;
    const long long r = radius;
    const long long yBegin = std::max<long long>(y - r, 0);
    const long long yEnd = std::min<long long>(y + r + 1, height);
    for (long long yy = yBegin; yy < yEnd; ++yy) {
        const long long half = r - std::llabs(yy - y);
        const long long xBegin = std::max<long long>(x - half, 0);
        const long long xEnd = std::min<long long>(x + half + 1, width);
        for (long long xx = xBegin; xx < xEnd; ++xx)
            memset(pixels + static_cast<size_t>(yy * width + xx) * bytesPerPixel, value,
                   static_cast<size_t>(bytesPerPixel));
    }
    return true;
}

// The one-row form of SetNeighborEmpty: from x - radius to x + radius on row y, clipped to the
// row.
bool xImage::SetHDirectEmpty(BYTE* pixels, int x, int y, int width, int /*height*/, int radius,
                             int bytesPerPixel, BYTE value)
{
    if (pixels == nullptr) return false;
    if (radius < 0 || bytesPerPixel <= 0) return true;
    const long long xBegin = std::max<long long>(static_cast<long long>(x) - radius, 0);
    const long long xEnd = std::min<long long>(static_cast<long long>(x) + radius + 1, width);
    for (long long xx = xBegin; xx < xEnd; ++xx)
        memset(pixels + static_cast<size_t>(static_cast<long long>(y) * width + xx) * bytesPerPixel,
               value, static_cast<size_t>(bytesPerPixel));
    return true;
}

// True when (x, y) is not the inverse of value but one of its four direct neighbours is.
// Coordinates outside the image fall back to the edge pixel, which for a pixel on the edge is
// itself and so never counts.
bool xImage::NearPixel(const BYTE* pixels, int x, int y, int width, int height, BYTE value)
{
    if (pixels == nullptr) return false;
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const BYTE opposite = static_cast<BYTE>(~value);
    auto at = [&](int xx, int yy) {
        xx = std::min(std::max(xx, 0), width - 1);
        yy = std::min(std::max(yy, 0), height - 1);
        return pixels[static_cast<size_t>(yy) * width + xx];
    };
    if (at(x, y) == opposite) return false;
    return at(x, y - 1) == opposite || at(x, y + 1) == opposite || at(x - 1, y) == opposite ||
           at(x + 1, y) == opposite;
}

// Bytes of a row padded to a multiple of 4. For example, 24 and 10 give 240 bits, (240 + 31) / 32
// = 8 words, so 32 bytes.
unsigned xImage::BytePerLine(unsigned a, unsigned b)
{
    return ((a * b + 31) / 32) * 4;
}

namespace {

// A horizontal run of pixels, x0 to x1 inclusive, on row y.
struct Run {
    int y, x0, x1;
};

// Paints what SetNeighborEmpty paints for every pixel of the run: the union
// of their diamonds of the radius is, on each row within the radius, one
// stretch of the run widened by what the diamond reaches on that row.
// Packed addressing, as SetNeighborEmpty's.
void PaintRunDiamonds(BYTE* pixels, int width, int height, int radius, int bytesPerPixel,
                      BYTE value, const Run& run)
{
    const long long r = radius;
    const long long yBegin = std::max<long long>(run.y - r, 0);
    const long long yEnd = std::min<long long>(run.y + r + 1, height);
    for (long long yy = yBegin; yy < yEnd; ++yy) {
        // half is how far the diamond reaches on row yy. For run x0 5, x1 9 and radius 2, row y
        // paints 3 to 11, rows y±1 paint 4 to 10 and rows y±2 paint 5 to 9.
        const long long half = r - std::llabs(yy - run.y);
        const long long xBegin = std::max<long long>(run.x0 - half, 0);
        const long long xEnd = std::min<long long>(run.x1 + half + 1, width);
        // Clipping can leave an empty stretch near the sides, which is skipped.
        if (xBegin < xEnd)
            memset(pixels + static_cast<size_t>(yy * width + xBegin) * bytesPerPixel, value,
                   static_cast<size_t>(xEnd - xBegin) * bytesPerPixel);
    }
}

}  // namespace

// Paints value in this image over the diamond of the radius around each black pixel of an 8-bit
// mask of the same size. A black pixel is 0 in a black-is-zero grey mask and 255 in any other.
bool xImage::CombiMask(xImage* mask, int radius, BYTE value)
{
    // The mask is only read; painting it while reading would spread the paint.
    if (mask == nullptr || mask == this || m_pDib == nullptr) return false;
    if (GetBpp() < 8) return false;
    if (mask->IsEmpty() || mask->GetBpp() != 8 || mask->GetWidth() != GetWidth() ||
        mask->GetHeight() != GetHeight())
        return false;
    // A negative radius paints nothing and counts as success, as in SetNeighborEmpty.
    if (radius < 0) return true;
    const int w = static_cast<int>(GetWidth());
    const int h = static_cast<int>(GetHeight());
    const int bytes = static_cast<int>(BytesPerPixel());
    const BYTE black = mask->GetColorType() == FIC_MINISBLACK ? 0 : 255;
    const BYTE* mbits = mask->GetBits();
    const unsigned mpitch = mask->GetPitch();
    BYTE* bits = GetBits();
    // The diamonds of each black pixel, a run of black pixels at a time.
    for (int yy = 0; yy < h; ++yy) {
        const BYTE* row = mbits + static_cast<size_t>(yy) * mpitch;
        for (int x = 0; x < w; ++x) {
            if (row[x] != black) continue;
            Run run{yy, x, x};
            while (run.x1 + 1 < w && row[run.x1 + 1] == black) ++run.x1;
            PaintRunDiamonds(bits, w, h, radius, bytes, value, run);
            // Jumps past the run, so each black run is painted once instead of once per pixel.
            x = run.x1;
        }
    }
    return true;
}

// Grows the area of value by radius. Every pixel next to the inverse of value becomes the centre
// of a diamond of value.
bool xImage::EnlargeWhite(int radius, BYTE value)
{
    if (m_pDib == nullptr || GetBpp() != 8) return false;
    const int w = static_cast<int>(GetWidth());
    const int h = static_cast<int>(GetHeight());
    BYTE* bits = GetBits();
    // First the runs of pixels on the edge of the opposite area (NearPixel,
    // packed addressing), all from the image as it is; then the paint.
    if (radius < 0) return true;
    // The inverse of value is the area that is painted over; for value 255 it is 0.
    const BYTE opposite = static_cast<BYTE>(~value);
    std::vector<Run> edges;
    for (int yy = 0; yy < h; ++yy) {
        const BYTE* row = bits + static_cast<size_t>(yy) * w;
        // A neighbour outside the image is the pixel itself, which never counts.
        const BYTE* up = yy > 0 ? row - w : row;
        const BYTE* down = yy + 1 < h ? row + w : row;
        bool open = false;
        for (int x = 0; x < w; ++x) {
            const bool edge = row[x] != opposite &&
                              (up[x] == opposite || down[x] == opposite ||
                               (x > 0 && row[x - 1] == opposite) ||
                               (x + 1 < w && row[x + 1] == opposite));
            // Adjacent edge pixels join into one run, and a non-edge pixel closes it.
            if (edge && open) {
                edges.back().x1 = x;
            } else if (edge) {
                edges.push_back({yy, x, x});
            }
            open = edge;
        }
    }
    // Painting starts only once every edge is known, so painted pixels never count as new edges in
    // the same call.
    for (const Run& run : edges) PaintRunDiamonds(bits, w, h, radius, 1, value, run);
    return true;
}

// ---------------------------------------------------------------------------
// Blur

int xImage::gen_convolve_matrix(float radius, float** matrix)
{
    if (matrix == nullptr) return 0;
    *matrix = nullptr;
    if (!std::isfinite(radius)) return 0;
    const double s = std::fabs(static_cast<double>(radius) * 0.5) + 0.25;
    const double reach = 2.0 * s;
    const double len = 2.0 * std::ceil(reach - 0.5) + 1.0;
    // A kernel longer than this would not fit any table.
    if (len > (INT_MAX / 256)) return 0;
    int length = static_cast<int>(len);
    if (length <= 0) length = 1;
    const int half = length / 2;
    float* k = new (std::nothrow) float[length];
    if (k == nullptr) return 0;
    const double twoS2 = 2.0 * s * s;

    // Each tap right of centre is the mean of the Gaussian at 50 points across its unit cell, and
    // points beyond reach add nothing. The left half is then mirrored from the right.
    for (int i = half + 1; i < length; ++i) {
        const double x0 = i - half - 0.5;
        float sum = 0.0f;
        for (int j = 1; j <= 50; ++j) {
            const double v = x0 + 0.02 * j;
            if (v <= reach) sum += static_cast<float>(std::exp(-v * v / twoS2));
        }
        k[i] = sum / 50.0f;
    }
    for (int i = 0; i < half; ++i) k[i] = k[length - 1 - i];
    // The centre tap takes its own mean of 51 samples.
    float centre = 0.0f;
    for (int j = 0; j <= 50; ++j) {
        const double v = 0.5 + 0.02 * j;
        centre += static_cast<float>(std::exp(-v * v / twoS2));
    }
    k[half] = centre / 51.0f;

    float total = 0.0f;
    for (int i = 0; i < length; ++i) total += k[i];
    // Normalised so the taps sum to 1, which keeps a flat area at its level after blurring.
    for (int i = 0; i < length; ++i) k[i] /= total;
    *matrix = k;
    return length;
}

// table[i * 256 + v] is v * matrix[i], so each interior tap becomes a lookup. The caller owns the
// table and frees it with delete[].
float* xImage::gen_lookup_table(const float* matrix, int length)
{
    if (matrix == nullptr || length <= 0) return nullptr;
    float* table = new (std::nothrow) float[static_cast<size_t>(length) * 256];
    if (table == nullptr) return nullptr;
    for (int i = 0; i < length; ++i)
        for (int v = 0; v < 256; ++v)
            table[static_cast<size_t>(i) * 256 + v] = static_cast<float>(v) * matrix[i];
    return table;
}

namespace {
BYTE ToByte(float f)
{
    // Clamps to 0..255 and then truncates; callers add 0.5 first so that values round.
    int v = static_cast<int>(std::min(std::max(f, 0.0f), 255.0f));
    return static_cast<BYTE>(v);
}
}  // namespace

// Convolves count pixels of bytesPerPixel channels from source into destination. Each channel is
// handled on its own, and destination must not overlap source.
void xImage::blur_line(const float* table, const float* matrix, int length, const BYTE* source,
                       BYTE* destination, int count, int bytesPerPixel)
{
    if (table == nullptr || matrix == nullptr || source == nullptr || destination == nullptr ||
        length <= 0 || count <= 0 || bytesPerPixel <= 0)
        return;
    const int half = length / 2;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    for (int p = 0; p < count; ++p) {
        // A pixel is interior when all length taps fall inside the line. For example, length 5 and
        // count 10 give pixels 2 to 7 as interior.
        const bool interior = length <= count && p >= half && p < count - half;
        for (size_t ch = 0; ch < bpp; ++ch) {
            float result;
            if (interior) {
                float sum = 0.0f;
                const BYTE* s = source + static_cast<size_t>(p - half) * bpp + ch;
                for (int j = 0; j < length; ++j)
                    sum += table[static_cast<size_t>(j) * 256 + s[static_cast<size_t>(j) * bpp]];
                result = sum + 0.5f;
            } else {
                float sum = 0.0f;
                float weight = 0.0f;
                // Near the ends, only the taps inside the line are used, and the sum is divided by
                // their weight. At p 0 with length 5, taps matrix[2..4] weight pixels 0 to 2.
                const int q0 = std::max(p - half, 0);
                const int q1 = std::min(p + half, count - 1);
                for (int q = q0; q <= q1; ++q) {
                    const float k = matrix[q - p + half];
                    sum += source[static_cast<size_t>(q) * bpp + ch] * k;
                    weight += k;
                }
                result = (weight > 0.0f ? sum / weight : 0.0f) + 0.5f;
            }
            destination[static_cast<size_t>(p) * bpp + ch] = ToByte(result);
        }
    }
}

// Copies column x from the bottom stored row up into buffer, packed: height * bytes bytes, with no
// padding.
bool xImage::GetCol(BYTE* buffer, unsigned x) const
{
    if (buffer == nullptr || m_pDib == nullptr || GetBpp() < 8 || x >= GetWidth()) return false;
    const size_t bytes = BytesPerPixel();
    const unsigned height = GetHeight();
    const unsigned pitch = GetPitch();
    const BYTE* bits = GetBits() + x * bytes;
    for (unsigned r = 0; r < height; ++r)
        memcpy(buffer + r * bytes, bits + static_cast<size_t>(r) * pitch, bytes);
    return true;
}

// The inverse of GetCol: buffer must hold height pixels packed in the same order.
bool xImage::SetCol(const BYTE* buffer, unsigned x)
{
    if (buffer == nullptr || m_pDib == nullptr || GetBpp() < 8 || x >= GetWidth()) return false;
    const size_t bytes = BytesPerPixel();
    const unsigned height = GetHeight();
    const unsigned pitch = GetPitch();
    BYTE* bits = GetBits() + x * bytes;
    for (unsigned r = 0; r < height; ++r)
        memcpy(bits + static_cast<size_t>(r) * pitch, buffer + r * bytes, bytes);
    return true;
}

// A separable blur of 8- or 24-bit images. Rows are blurred from this image into a copy, then
// columns are blurred from the copy back into this image. On failure the image may be left
// unchanged or only partly blurred.
bool xImage::GaussianBlur(float radius)
{
    const unsigned bpp = GetBpp();
    // An empty image gives bpp 0 and is refused here, so CopyTo below always has a bitmap to copy.
    if (bpp != 8 && bpp != 24) return false;
    float* kernelRaw = nullptr;
    const int length = gen_convolve_matrix(radius, &kernelRaw);
    std::unique_ptr<float[]> kernel(kernelRaw);
    if (length <= 0 || !kernel) return false;
    KV_LOG(LOG_DEBUG, "After gen_convolve_matrix");
    std::unique_ptr<float[]> table(gen_lookup_table(kernel.get(), length));
    if (!table) return false;
    KV_LOG(LOG_DEBUG, "After gen_lookup_table");

    xImage second;
    // The copy gives the row pass a destination of the same layout; its pixels are overwritten by
    // that pass.
    if (!CopyTo(&second, true)) return false;
    const int w = static_cast<int>(GetWidth());
    const int h = static_cast<int>(GetHeight());
    const int bytes = static_cast<int>(bpp / 8);
    for (int yy = 0; yy < h; ++yy)
        blur_line(table.get(), kernel.get(), length, GetScanLine(yy), second.GetScanLine(yy), w,
                  bytes);
    KV_LOG(LOG_DEBUG, "After height blur_line");

    const size_t colBytes = static_cast<size_t>(h) * bytes;
    std::unique_ptr<BYTE[]> colIn(new (std::nothrow) BYTE[colBytes]);
    std::unique_ptr<BYTE[]> colOut(new (std::nothrow) BYTE[colBytes]);
    if (!colIn || !colOut) return false;
    // Columns are not contiguous in memory, so each one is gathered into colIn, blurred into
    // colOut and written back.
    for (int x = 0; x < w; ++x) {
        second.GetCol(colIn.get(), static_cast<unsigned>(x));
        blur_line(table.get(), kernel.get(), length, colIn.get(), colOut.get(), h, bytes);
        SetCol(colOut.get(), static_cast<unsigned>(x));
    }
    KV_LOG(LOG_DEBUG, "After GetWidth blur_line");
    colIn.reset();
    colOut.reset();
    kernel.reset();
    table.reset();
    KV_LOG(LOG_DEBUG, "After free");
    return true;
}

// Sharpens in place by adding amount times the difference from a blurred copy. Bytes whose
// difference is below threshold in absolute value stay unchanged. For example, value 150, blurred
// 140 and amount 0.5 give 155.
bool xImage::UnsharpMask(float radius, float amount, int threshold)
{
    const unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) return false;
    xImage copy;
    if (!CopyTo(&copy, true)) return false;
    KV_LOG(LOG_DEBUG, "Before GaussianBlur");
    if (!copy.GaussianBlur(radius)) return false;
    KV_LOG(LOG_DEBUG, "After GaussianBlur");

    // Works byte by byte, so each channel of a 24-bit pixel is sharpened on its own; padding bytes
    // are skipped.
    const unsigned rowBytes = GetWidth() * (bpp / 8);
    const unsigned height = GetHeight();
    const unsigned pitch = GetPitch();
    BYTE* bits = GetBits();
    const BYTE* blurred = copy.GetBits();
    for (unsigned r = 0; r < height; ++r) {
        BYTE* row = bits + static_cast<size_t>(r) * pitch;
        // The blurred copy has the same size and depth, so the same pitch addresses its rows.
        const BYTE* brow = blurred + static_cast<size_t>(r) * pitch;
        for (unsigned i = 0; i < rowBytes; ++i) {
            const int v = row[i];
            const int d = v - brow[i];
            if (std::abs(d) < threshold) continue;
            const float f = static_cast<float>(d) * amount + static_cast<float>(v);
            // NaN and out-of-range values are limited before the conversion.
            if (!(f > 0.0f))
                row[i] = 0;
            else if (f >= 255.0f)
                row[i] = 255;
            else
                row[i] = static_cast<BYTE>(static_cast<int>(f));
        }
    }
    return true;
}
