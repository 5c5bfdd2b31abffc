// Writes the fuzz targets' seed corpus: fuzz_make_seeds <corpus folder>.
// Each input is small: raster pages smaller than the card (the filter
// centres them), masks of every depth and orientation at a few dozen dots,
// the shipped PPDs and a few variants, configuration and INI texts.
#include <FreeImage.h>
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// The corpus root from the command line. main sets it before any Save runs.
std::string g_out;

// Creates "<corpus>/<target>/" as needed. A failed write is not reported.
void Save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    std::filesystem::create_directories(g_out + "/" + target);
    std::ofstream(g_out + "/" + target + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Save(const std::string& target, const std::string& name, const std::string& text)
{
    Save(target, name, Bytes(text.begin(), text.end()));
}

// a is taken by value, so the caller's vector is left as it was.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------
// Raster streams

struct Page {
    // The default page is 32 x 48 dots at 300 x 300 dpi.
    unsigned width = 32, height = 48, res[2] = {300, 300};
    unsigned bpp = 24;  // 24 RGB or 8 grey
    unsigned bitsPerColor = 8;
    cups_cspace_t space = CUPS_CSPACE_RGB;
    int bytesPerLineExtra = 0;
    // ~0u means every row is written. A smaller count ends the stream in the middle of the page.
    unsigned rowsWritten = ~0u;  // fewer rows than the page has: cut short
};

// A black bar, a colour ramp, a white field; on a large page the ramp goes
// in steps, so that a compressed stream stays small.
unsigned char PixelByte(unsigned x, unsigned y, unsigned c, const Page& p)
{
    // The top quarter is 0 in every channel. The second quarter holds the ramp. The lower half is
    // 255.
    if (y < p.height / 4) return 0;
    // Example: when the width is over 100, x = 130 becomes 128, so the ramp changes only every 64
    // dots.
    if (p.width > 100) x -= x % 64;
    if (p.height > 100) y -= y % 64;
    if (y < p.height / 2)
        return static_cast<unsigned char>(c == 0 ? x * 255 / p.width : c == 1 ? 200 : y * 255 / p.height);
    return 255;
}

// cupsRasterOpen writes to a file descriptor, so the stream goes through a temporary file that is
// read back and then unlinked.
Bytes Raster(const std::vector<Page>& pages, cups_mode_t mode = CUPS_RASTER_WRITE)
{
    char name[] = "/tmp/kvseed-XXXXXX";
    int fd = mkstemp(name);
    cups_raster_t* r = cupsRasterOpen(fd, mode);
    for (const Page& p : pages) {
        cups_page_header2_t h;
        memset(&h, 0, sizeof h);
        h.HWResolution[0] = p.res[0];
        h.HWResolution[1] = p.res[1];
        // PageSize is in points. Example: 32 dots at 300 dpi gives 32 * 72 / 300 = 7 after integer
        // division.
        h.PageSize[0] = p.width * 72 / p.res[0];
        h.PageSize[1] = p.height * 72 / p.res[1];
        h.NumCopies = 1;
        h.cupsWidth = p.width;
        h.cupsHeight = p.height;
        h.cupsBitsPerColor = p.bitsPerColor;
        h.cupsBitsPerPixel = p.bpp;
        // Example: 24 dots at 24 bits make 72 bytes, and an extra of -3 gives 69, which is not a
        // whole number of pixels.
        h.cupsBytesPerLine = static_cast<unsigned>(static_cast<int>(p.width * p.bpp / 8) + p.bytesPerLineExtra);
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = p.space;
        cupsRasterWriteHeader2(r, &h);
        Bytes row(h.cupsBytesPerLine);
        // Example: the cut page writes 10 of its 36 rows, so the stream ends early.
        for (unsigned y = 0; y < p.height && y < p.rowsWritten; ++y) {
            for (unsigned i = 0; i < row.size(); ++i)
                row[i] = PixelByte(i / (p.bpp / 8), y, i % (p.bpp / 8), p);
            cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(r);
    close(fd);
    std::string text = ReadText(name);
    unlink(name);
    return Bytes(text.begin(), text.end());
}

// The raster target's 25 choice bytes, in its order: model, then
// DualSidePrinting, Rotation, Rbn (index of 0 2 4 10 13), MonoPrint, CMS,
// Halftone, ResolutionColor (index of 1 2), ResolutionMono (index of 1 2 4),
// CardType, CardInput, CardOutput, PrintTemp, Speed, ErasingTemp, Erase,
// EraseBack, PrintArea, PrintAreaB, the four margins, the two offsets
// (30 is none).
struct Job {
    // This is an index, not a model code: 0 is 470, 1 is 471, 2 is 580 and 3 is 6900.
    uint8_t model = 0;  // index of 470 471 580 6900
    // Each value is an index into the raster target's list of choices. For example, ribbon 2 picks
    // "4" from 0 2 4 10 13, and the temperatures start at 10, the middle of 0 to 20.
    uint8_t duplex = 0, rotation = 0, ribbon = 2, mono = 0, cms = 0, halftone = 0;
    uint8_t resColour = 0, resMono = 0;
    uint8_t cardType = 0, cardInput = 0, cardOutput = 0, printTemp = 10, speed = 10, eraseTemp = 10;
    uint8_t erase = 0, eraseBack = 0, area = 0, areaB = 0;
    uint8_t margins[4] = {2, 2, 2, 2};
    // 30 is the middle of the 61 offset picks and stands for no offset.
    uint8_t hor = 30, ver = 30;

    Bytes Prefix() const
    {
        // The order of these bytes must match the order in which the raster target reads its
        // picks. A byte out of range wraps, because each pick is taken modulo its count.
        return {model, duplex, rotation, ribbon, mono, cms, halftone, resColour, resMono,
                cardType, cardInput, cardOutput, printTemp, speed, eraseTemp, erase, eraseBack,
                area, areaB, margins[0], margins[1], margins[2], margins[3], hor, ver};
    }
};

void RasterSeeds()
{
    const char* t = "raster";
    Page small;
    Job g470c;
    g470c.cms = 1;
    // The defaults with CMS turned on, as a single-page 470 job.
    Save(t, "g470c-ymcko-cms", Cat(g470c.Prefix(), Raster({small})));

    Job duplex;
    duplex.duplex = 1;
    duplex.ribbon = 0;
    Page p24;
    p24.width = 24;
    p24.height = 36;
    // Two pages in a two-sided job, the front and back of one card.
    Save(t, "g470c-ymck-duplex", Cat(duplex.Prefix(), Raster({p24, p24})));

    Job konly;
    konly.ribbon = 3;
    konly.mono = 1;
    konly.halftone = 1;
    konly.resMono = 2;
    // ribbon 3 picks "10" and resMono 2 picks "4" from 1 2 4.
    Save(t, "g470c-konly-ordered-1200", Cat(konly.Prefix(), Raster({p24})));

    Job half;
    half.ribbon = 4;
    half.rotation = 3;
    half.resColour = 1;
    Page landscape;
    landscape.width = 48;
    landscape.height = 32;
    // ribbon 4 picks "13", and the page is wider than it is tall.
    Save(t, "g470c-ymckohalf-landscape-turned", Cat(half.Prefix(), Raster({landscape})));

    Job ymckHalfMono;
    ymckHalfMono.ribbon = 1;
    ymckHalfMono.mono = 1;
    ymckHalfMono.halftone = 2;
    ymckHalfMono.resMono = 1;
    Page grey = p24;
    grey.bpp = 8;
    grey.space = CUPS_CSPACE_W;
    // An 8-bit page in the CUPS_CSPACE_W (grey) colour space.
    Save(t, "g470c-ymckhalf-mono-grey", Cat(ymckHalfMono.Prefix(), Raster({grey})));

    Job three;
    three.ribbon = 0;
    Save(t, "g470c-three-cards", Cat(three.Prefix(), Raster({p24, p24, p24})));

    Job rw;
    rw.model = 1;
    rw.erase = 5;
    rw.cardType = 1;
    rw.printTemp = 20;
    rw.speed = 0;
    Save(t, "g470rw-simplex-custom", Cat(rw.Prefix(), Raster({p24})));
    rw.duplex = 1;
    rw.erase = 2;
    rw.halftone = 1;
    // The same rewritable job made two-sided, with three pages of mixed depth.
    Save(t, "g470rw-duplex-three", Cat(rw.Prefix(), Raster({grey, p24, p24})));

    Job v580;
    v580.model = 2;
    v580.cms = 1;
    Page p600;
    p600.width = 40;
    p600.height = 60;
    // Every earlier page is at 300 dpi.
    p600.res[0] = p600.res[1] = 600;
    Save(t, "v580-ymcko", Cat(v580.Prefix(), Raster({p600})));
    v580.duplex = 1;
    v580.ribbon = 1;
    v580.rotation = 2;
    v580.cms = 0;
    // One job whose two pages have different resolutions.
    Save(t, "v580-ymckhalf-duplex", Cat(v580.Prefix(), Raster({p600, p24})));

    Job da;
    da.model = 3;
    da.erase = 2;
    Save(t, "da6900-both", Cat(da.Prefix(), Raster({p24})));
    da.duplex = 1;
    da.area = 1;
    da.areaB = 2;
    da.eraseBack = 4;
    da.hor = 40;
    // Worked through the modulo and OffsetChoice: 40 gives Plus10 and 12 gives Minus18.
    da.ver = 12;
    da.margins[0] = 0;
    // 0 and 30 are the two ends of the margin range.
    da.margins[3] = 30;
    Save(t, "da6900-duplex-areas-offsets", Cat(da.Prefix(), Raster({p24, p24})));
    Job da600;
    da600.model = 3;
    da600.resColour = 1;
    da600.resMono = 1;
    da600.ribbon = 0;
    Page tall = p24;
    // The vertical resolution is twice the horizontal one.
    tall.res[1] = 600;
    Save(t, "da6900-ymck-300x600", Cat(da600.Prefix(), Raster({tall})));

    // A whole card page, compressed: the filter sees the full size.
    Page card;
    // A whole card page, 656 x 1016 dots. The stepped ramp keeps the compressed stream small.
    card.width = 656;
    card.height = 1016;
    Save(t, "g470c-card-compressed", Cat(g470c.Prefix(), Raster({card}, CUPS_RASTER_WRITE_COMPRESSED)));

    // Pages the filter refuses, and streams that end early.
    Page deep = p24;
    // 16 bits per colour gives 48 bits per pixel.
    deep.bitsPerColor = 16;
    deep.bpp = 48;
    Save(t, "reject-16-bit", Cat(g470c.Prefix(), Raster({deep})));
    Page cmyk = p24;
    cmyk.space = CUPS_CSPACE_CMYK;
    cmyk.bpp = 32;
    Save(t, "reject-cmyk", Cat(g470c.Prefix(), Raster({cmyk})));
    Page narrow = p24;
    narrow.bytesPerLineExtra = -3;
    // 69-byte lines, as worked out in Raster.
    Save(t, "reject-short-lines", Cat(g470c.Prefix(), Raster({narrow})));
    Page cut = p24;
    cut.rowsWritten = 10;
    // The second page ends after 10 rows.
    Save(t, "reject-cut-pixels", Cat(duplex.Prefix(), Raster({p24, cut})));
    // A stream holding no page header at all.
    Save(t, "reject-no-pages", Cat(g470c.Prefix(), Raster({})));
    Bytes junk = g470c.Prefix();
    // The job prefix is followed only by these texts, not by a stream that cupsRasterWrite
    // produced.
    for (const char* s : {"RaS0", "garbage"}) junk.insert(junk.end(), s, s + strlen(s));
    Save(t, "reject-no-raster", junk);
}

// ---------------------------------------------------------------------------
// Masks

// Saves a FreeImage bitmap as a BMP into memory.
Bytes Bmp(FIBITMAP* dib, int flags = BMP_DEFAULT)
{
    // Bmp takes ownership of dib and unloads it after saving.
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_BMP, dib, mem, flags);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &data, &size);
    // The bytes are copied out before FreeImage_CloseMemory frees the buffer that AcquireMemory
    // exposed.
    Bytes out(data, data + size);
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(dib);
    return out;
}

// A mask of w x h with a black band across its middle third, of bpp bits.
FIBITMAP* Mask(unsigned w, unsigned h, unsigned bpp, bool whiteFirst = false)
{
    // The mask is drawn in 8-bit grey with an identity palette, where index i is grey level i, and
    // then converted to the depth asked for.
    FIBITMAP* grey = FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), 8);
    RGBQUAD* pal = FreeImage_GetPalette(grey);
    for (int i = 0; i < 256; ++i) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(grey, static_cast<int>(y));
        // Example: w = 64 makes columns 22 to 41 black, because x must be over 21 and under 42.
        for (unsigned x = 0; x < w; ++x) row[x] = (x > w / 3 && x < 2 * w / 3) ? 0 : 255;
    }
    FIBITMAP* out = nullptr;
    switch (bpp) {
    // Threshold 128 cleanly splits the only two levels drawn, 0 and 255.
    case 1: out = FreeImage_Threshold(grey, 128); break;
    case 4: out = FreeImage_ConvertTo4Bits(grey); break;
    case 8: out = FreeImage_Clone(grey); break;
    case 16: out = FreeImage_ConvertTo16Bits565(grey); break;
    case 24: out = FreeImage_ConvertTo24Bits(grey); break;
    // Any depth not listed above, 32 included, gives a 32-bit bitmap.
    default: out = FreeImage_ConvertTo32Bits(grey); break;
    }
    FreeImage_Unload(grey);
    // Only 1-bit and 8-bit masks get the reversed palette.
    if (whiteFirst && (bpp == 1 || bpp == 8)) {
        // The reversed palette: entry 0 white. The picture stays as drawn.
        FreeImage_Invert(out);
        RGBQUAD* p = FreeImage_GetPalette(out);
        const int n = 1 << bpp;
        // Example for 1 bit: n = 2, so entry 0 is 255 and entry 1 is 0. For 8 bits entry 255 is 0.
        for (int i = 0; i < n; ++i) p[i].rgbRed = p[i].rgbGreen = p[i].rgbBlue = static_cast<BYTE>(255 - i * 255 / (n - 1));
    }
    return out;
}

// Little-endian, as BMP headers need.
void Put16(Bytes& v, uint32_t x)
{
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Put32(Bytes& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// An 8-bit grey BMP header of any size, followed by only a few pixel bytes.
Bytes HugeHeader(uint32_t w, uint32_t h)
{
    Bytes f = {'B', 'M'};
    // The 14-byte file header, the 40-byte info header and a palette of 256 four-byte entries.
    const uint32_t offset = 14 + 40 + 1024;
    // The declared file size counts the 64 pixel bytes appended at the end.
    Put32(f, offset + 64);
    Put32(f, 0);
    Put32(f, offset);
    Put32(f, 40);
    Put32(f, w);
    Put32(f, h);
    Put16(f, 1);
    Put16(f, 8);
    Put32(f, 0);
    Put32(f, 0);
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 256);
    Put32(f, 0);
    // i * 0x010101 sets the blue, green and red bytes of entry i to i.
    for (int i = 0; i < 256; ++i) Put32(f, static_cast<uint32_t>(i) * 0x010101u);
    // Example: 65536 x 65536 dots at 8 bits would need 4 GiB of pixels, but the file holds only
    // these 64 bytes.
    f.insert(f.end(), 64, 0);
    return f;
}

// The mask target's 18 choice bytes: model (index of 470 471 580 6900),
// DualSidePrinting, Rbn (index of 0 2 4 10 13), MonoPrint, Rotation,
// Halftone, ResolutionColor, ResolutionMono, Erase, EraseBack, PrintArea,
// PrintAreaB, the two margins, the two offsets (30 none), page width and
// height less 8.
Bytes MaskJob(uint8_t model, uint8_t erase = 5, uint8_t duplex = 0, uint8_t ribbon = 2,
              uint8_t mono = 0, uint8_t rotation = 0, uint8_t hor = 30, uint8_t ver = 30)
{
    // 18 bytes. Halftone and both resolutions are 0, EraseBack is 6, both print areas are 0, both
    // margins are 2, and the last two bytes, 16 and 40, are the page size picks.
    return {model, duplex, ribbon, mono, rotation, 0, 0, 0, erase, 6, 0, 0, 2, 2, hor, ver, 16, 40};
}

void MaskSeeds()
{
    const char* t = "mask";
    // 64 x 40 dots, wider than tall.
    Save(t, "g470c-1bit-landscape", Cat(MaskJob(0), Bmp(Mask(64, 40, 1))));
    Save(t, "g470c-8bit-portrait-duplex-turned", Cat(MaskJob(0, 5, 1, 2, 0, 3), Bmp(Mask(40, 64, 8))));
    Save(t, "g470c-konly-4bit", Cat(MaskJob(0, 5, 0, 3, 1), Bmp(Mask(32, 20, 4))));
    Save(t, "v580-24bit", Cat(MaskJob(2, 5, 0, 0), Bmp(Mask(40, 64, 24))));
    Save(t, "v580-32bit-mono", Cat(MaskJob(2, 5, 0, 2, 1), Bmp(Mask(20, 32, 32))));
    Save(t, "g470rw-1bit-white-first", Cat(MaskJob(1), Bmp(Mask(64, 40, 1, true))));
    Save(t, "g470rw-16bit", Cat(MaskJob(1, 2), Bmp(Mask(40, 64, 16))));
    // BMP_SAVE_RLE takes effect on this 8-bit mask, which is the size of a whole panel.
    Save(t, "g470rw-8bit-panel-size-rle", Cat(MaskJob(1, 6, 1), Bmp(Mask(1016, 648, 8), BMP_SAVE_RLE)));
    Save(t, "g470rw-1bit-panel-size", Cat(MaskJob(1), Bmp(Mask(1016, 648, 1))));
    // hor 0 and ver 60 are the two ends of the 61 offset picks.
    Save(t, "da6900-8bit-white-first-offsets", Cat(MaskJob(3, 5, 0, 2, 0, 0, 0, 60), Bmp(Mask(40, 64, 8, true))));
    Save(t, "da6900-1bit-duplex", Cat(MaskJob(3, 2, 1, 0), Bmp(Mask(64, 40, 1))));
    Save(t, "da6900-8bit-rle-panel-size", Cat(MaskJob(3, 3), Bmp(Mask(1016, 656, 8), BMP_SAVE_RLE)));
    // A picture far too large for what its file holds.
    Save(t, "g470c-huge-header", Cat(MaskJob(0), HugeHeader(65536, 65536)));
    Save(t, "g470rw-huge-header", Cat(MaskJob(1), HugeHeader(65536, 65536)));
    Save(t, "da6900-huge-header", Cat(MaskJob(3), HugeHeader(65536, 65536)));
    // A top-down file (negative height), no file at all, and not a BMP.
    Bytes topDown = Bmp(Mask(40, 64, 8));
    // -64 is written little-endian into the height field at byte 22: the 14-byte file header, then
    // 4 bytes of info size, then 4 bytes of width.
    const uint32_t minus64 = static_cast<uint32_t>(-64);
    for (int i = 0; i < 4; ++i) topDown[22 + i] = static_cast<uint8_t>(minus64 >> (8 * i));
    Save(t, "g470c-8bit-top-down", Cat(MaskJob(0), topDown));
    // Only the choice bytes, with no picture after them.
    Save(t, "da6900-empty-file", MaskJob(3));
    Bytes png = MaskJob(1);
    // The choice bytes followed by only the 8-byte PNG signature.
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.insert(png.end(), signature, signature + sizeof signature);
    Save(t, "g470rw-not-bmp", png);
}

// ---------------------------------------------------------------------------
// PPDs

Bytes PpdInput(const std::string& ppd, const std::string& options, const std::string& jobId,
               uint32_t resX, uint32_t resY, uint32_t w, uint32_t h)
{
    // Each text piece ends in a zero byte, which is the layout the PPD target's reader splits on,
    // and the four 32-bit page header values follow.
    Bytes b(ppd.begin(), ppd.end());
    b.push_back(0);
    b.insert(b.end(), options.begin(), options.end());
    b.push_back(0);
    b.insert(b.end(), jobId.begin(), jobId.end());
    b.push_back(0);
    for (uint32_t v : {resX, resY, w, h}) Put32(b, v);
    return b;
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    // Only the first match is replaced. If the text is not found the string comes back unchanged,
    // and the variant then equals the shipped PPD.
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

void PpdSeeds(const std::string& ppdDir)
{
    const char* t = "ppd";
    const std::string g470c = ReadText(ppdDir + "/korvan-g470c.ppd");
    const std::string g470rw = ReadText(ppdDir + "/korvan-g470rw.ppd");
    const std::string v580 = ReadText(ppdDir + "/korvan-v580.ppd");
    const std::string da6900 = ReadText(ppdDir + "/korvan-da6900.ppd");
    // A page header of 656 x 1016 dots at 300 dpi.
    Save(t, "g470c", PpdInput(g470c, "", "1", 300, 300, 656, 1016));
    Save(t, "g470c-options", PpdInput(g470c, "DualSidePrinting=1 Rotation=1 Rbn=10 ResolutionMono=4 MonoPrint=1 CMS=0", "17", 300, 600, 1016, 656));
    Save(t, "g470rw", PpdInput(g470rw, "CardType=5 CardInput=2 CardOutput=1 PrintTemp=0 Erase=5", "42abc", 300, 300, 648, 1016));
    Save(t, "v580", PpdInput(v580, "ResolutionColor=2 Rotation=3 DualSidePrinting=1", "3", 600, 600, 1324, 2112));
    Save(t, "da6900", PpdInput(da6900, "PrintArea=2 PrintAreaB=1 EraseBack=6 HorOffsetOfErasable=Minus30 VerOffsetOfErasableB=Plus30 MarginOfErasableB=30", "9", 300, 300, 656, 1016));
    // A model number the filter does not know; choice codes that begin with
    // blanks, a sign or letters; no options at all.
    Save(t, "g470c-model-999", PpdInput(Replace(g470c, "*cupsModelNumber: 470", "*cupsModelNumber: 999"), "", "1", 600, 300, 100, 50));
    std::string codes = Replace(g470c, "*Rbn 0/YMCK: \"0\"", "*Rbn 0/YMCK: \"  +13\"");
    codes = Replace(codes, "*Rbn 2/YMCK, half-length colour panels: \"2\"", "*Rbn 2/Letters: \"abc\"");
    codes = Replace(codes, "*Rotation 3/Both sides: \"3\"", "*Rotation 3/Both sides: \"-1\"");
    // An empty job id and an all-zero page header.
    Save(t, "g470c-odd-codes", PpdInput(codes, "Rbn=2 Rotation=3", "", 0, 0, 0, 0));
    // A minimal PPD that offers no options at all, so the Rbn=4 option has nothing to mark.
    const std::string bare = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                             "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                             "*PCFileName: \"BARE.PPD\"\n*Manufacturer: \"Korvan\"\n*Product: \"(Bare)\"\n"
                             "*ModelName: \"Bare\"\n*ShortNickName: \"Bare\"\n*NickName: \"Bare\"\n"
                             "*cupsModelNumber: 6900\n";
    // Both resolutions are 4294967295, the largest 32-bit value.
    Save(t, "bare-da6900", PpdInput(bare, "Rbn=4", "1", 4294967295u, 4294967295u, 1, 2));
}

// ---------------------------------------------------------------------------
// Texts

void TextSeeds()
{
    Save("logconfig", "main-debug", "[main]\nlevel=DEBUG\n");
    Save("logconfig", "all-keys",
         "[Main]\r\nname=cp\r\npath=/tmp/kvfuzz-never\r\nlevel=error\r\ndisplay=false\r\n"
         "outfile=0\r\nmonthdir=true\r\nlimitsize=-1\r\nfileline=FALSE\r\nenable=\r\nreserve=3600\r\n");
    Save("logconfig", "bom-comments-two-loggers",
         "\xEF\xBB\xBF[Main]\n# a comment\nlevel = debug # not a level\n\n[b]\npath=b\\\nlevel=fatal\n"
         "[a]\nname=alpha\nreserve=-60\nlimitsize=0\n[ ]\n");
    std::string many;
    // 21 logger sections.
    for (int i = 0; i < 21; ++i) many += "[logger" + std::to_string(i) + "]\nlevel=info\n";
    Save("logconfig", "more-loggers-than-slots", many);
    Save("logconfig", "settings-before-header", "level=trace\nname=x\n[Main]\nwarning\nlevel=warning\n");

    Save("ini", "general", "[General]\nName = Card\nKey=a=b\n; a=b\n");
    Save("ini", "crlf-no-section", "a=1\r\nb=42abc\r\nc=abc\r\n\r\n[S]\r\nd=-7\r\n");
    Save("ini", "odd-brackets", "x[y]z\nk=1\nkey=[v]\n][\nz=2\n[S]\na=1\n[S]\nb=2\n");
    // A 300-character value, then a 260-character key.
    Save("ini", "long-line", "[L]\nk=" + std::string(300, 'v') + "\n" + std::string(260, 'w') + "=x\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Exits with status 2 unless it gets exactly two arguments.
    if (argc != 3) {
        fprintf(stderr, "usage: %s <corpus folder> <ppd folder>\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // FreeImage has to be initialised before MaskSeeds makes its first FreeImage call.
    FreeImage_Initialise(FALSE);
    RasterSeeds();
    MaskSeeds();
    PpdSeeds(argv[2]);
    TextSeeds();
    FreeImage_DeInitialise();
    return 0;
}
