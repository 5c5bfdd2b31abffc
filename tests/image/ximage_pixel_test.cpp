// The image's own pixel algorithms: halftoning, planes, masks and blur.
#include "image_helpers.h"

#include "Log/ILogManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Makes a w x h image of bpp bits and sets every data byte, row padding included, to v. The ASSERT
// inside a void helper only returns from the helper: the calling test goes on with a failure
// recorded.
void Uniform(xImage& img, unsigned w, unsigned h, unsigned bpp, BYTE v)
{
    ASSERT_TRUE(img.Create(w, h, bpp));
    memset(img.GetBits(), v, img.GetDataSize());
}

// Copies all GetDataSize() bytes, padding included, so comparing two snapshots also catches stray
// writes into the row padding.
std::vector<BYTE> Snapshot(const xImage& img)
{
    return std::vector<BYTE>(img.GetBits(), img.GetBits() + img.GetDataSize());
}

// ---------------------------------------------------------------------------
// Ordered dither

// The threshold tables as the printer's halftone defines them: the first
// rows, then every row P further down is turned right by S places.
struct TableDef {
    // A tile is rows x cols entries. The first period rows are stored in first; shift is how far
    // each later block of period rows is turned.
    int rows, cols, period, shift;
    // An entry e turns white at grey v once v / 255 > max(e - offset, 0) / divisor, as FirstWhite
    // computes.
    double divisor, offset;
    // Holds period * cols entries: 15 x 1, 11 x 2, 11 x 4 and 35 x 1 for the four tables.
    std::vector<int> first;
};

// Indexed by the type passed to OrderDitherByte, 0 to 3.
const TableDef kTables[4] = {
    {15, 15, 1, 4, 16, 0, {14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2}},
    {22, 11, 2, 3, 23, 1, {11, 15, 8, 10, 2, 18, 19, 4, 14, 22, 6, 12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5}},
    {44, 11, 4, 3, 45, 0, {3,  8,  1,  21, 15, 34, 43, 38, 23, 30, 25, 7,  13, 9,  16, 10, 28, 39, 32, 29, 36, 31,
                           12, 18, 14, 11, 5,  22, 33, 26, 35, 41, 37, 17, 24, 19, 6,  2,  16, 27, 20, 40, 44, 42}},
    {35, 35, 1, 6, 36, 0, {2,  9,  14, 18, 5,  0,  7,  16, 12, 11, 3,  8,  21, 30, 25, 20, 6, 13,
                           26, 35, 34, 29, 19, 17, 31, 32, 33, 24, 15, 4,  22, 27, 28, 23, 10}},
};

// Follows a lower row back up to the stored block: row r takes row r - period at column c - shift,
// wrapped into 0..cols-1. Example, table 0 row 1 column 4: row 0 column 0, entry 14. The double
// modulo keeps c - shift = -4 at column 11 rather than negative.
int Entry(const TableDef& t, int r, int c)
{
    if (r < t.period) return t.first[r * t.cols + c];
    return Entry(t, r - t.period, ((c - t.shift) % t.cols + t.cols) % t.cols);
}

// The lowest grey level that prints white at a table entry.
int FirstWhite(const TableDef& t, int entry)
{
    // Scans grey levels upward. From 245 every entry prints white. Example, table 0 entry 14: v /
    // 255 > 14 / 16 first holds at v = 224. An entry of 0 with offset 0 turns white at grey 1.
    for (int v = 0; v < 256; ++v)
        if (v / 255.0 > std::max(entry - t.offset, 0.0) / t.divisor || v >= 245) return v;
    return 256;
}

// The image is two tiles plus a part tile each way, so the check covers repetition across tile
// borders. Greys run from 255 down, and each pixel keeps the lowest grey that printed white.
TEST(OrderDither, EveryPositionSwitchesAtItsTableEntryAndTilesRepeat)
{
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(testing::Message() << "table " << type);
        const TableDef& t = kTables[type];
        const unsigned w = 2 * t.cols + 3, h = 2 * t.rows + 1;
        std::vector<int> firstWhite(w * h, 256);
        // Going downward means a pixel white at v must already have been white at v + 1, which is
        // the check below; 256 stands for not yet white.
        for (int v = 255; v >= 0; --v) {
            xImage img;
            Uniform(img, w, h, 8, static_cast<BYTE>(v));
            ASSERT_TRUE(img.OrderDitherByte(type));
            // The dither stays at 8 bits and writes only 0 and 255.
            ASSERT_EQ(img.GetBpp(), 8u);
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w; ++x) {
                    const BYTE p = Px(img, x, y)[0];
                    ASSERT_TRUE(p == 0 || p == 255);
                    if (p == 255) {
                        // Once white, every lighter grey must be white too.
                        ASSERT_EQ(firstWhite[y * w + x], v + 1) << x << "," << y << " v " << v;
                        firstWhite[y * w + x] = v;
                    } else if (v == 255) {
                        FAIL() << "255 must print white";
                    }
                }
        }
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                ASSERT_EQ(firstWhite[y * w + x], FirstWhite(t, Entry(t, y % t.rows, x % t.cols)))
                    << x << "," << y;
    }
}

// Counts over exactly one tile. Example, table 0 at 128: entries 1 to 8 pass 128 / 255 > e / 16,
// so 8 of the 15 in each row, 120 in all. At 245 the whole tile is white: 225, 242, 484 and 1225.
TEST(OrderDither, WhiteCountsOfOneTile)
{
    struct Case {
        int type;
        BYTE value;
        int whitePerTile;
    };
    const Case cases[] = {
        {0, 128, 120}, {0, 244, 225}, {2, 244, 473}, {0, 0, 0},    {3, 0, 0},
        {0, 245, 225}, {1, 245, 242}, {2, 245, 484}, {3, 245, 1225}, {1, 1, 11},
        {3, 1, 35},    {0, 1, 0},     {2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "table " << c.type << " value " << int(c.value));
        const TableDef& t = kTables[c.type];
        xImage img;
        Uniform(img, t.cols, t.rows, 8, c.value);
        ASSERT_TRUE(img.OrderDitherByte(c.type));
        int white = 0;
        for (int y = 0; y < t.rows; ++y) {
            int rowWhite = 0;
            for (int x = 0; x < t.cols; ++x) rowWhite += Px(img, x, y)[0] == 255;
            // At grey 1 only entries of 0 turn white, and table 3 holds one 0 in each of its rows,
            // hence 35.
            if (c.type == 3 && c.value == 1) {
                EXPECT_EQ(rowWhite, 1) << "row " << y;
            }
            white += rowWhite;
        }
        EXPECT_EQ(white, c.whitePerTile);
    }
}

// The white columns are where row 0 holds entries 1 to 8, the ones below 128 / 255 x 16.
TEST(OrderDither, Grey128OnTableZeroRowZero)
{
    xImage img;
    Uniform(img, 15, 1, 8, 128);
    ASSERT_TRUE(img.OrderDitherByte(0));
    std::set<int> white;
    for (int x = 0; x < 15; ++x)
        if (Px(img, x, 0)[0] == 255) white.insert(x);
    EXPECT_EQ(white, (std::set<int>{1, 3, 4, 5, 6, 10, 12, 14}));
}

// A 24-bit page is first made 8 bits deep. A grey of 250 would be white at every position under
// the 245 rule.
TEST(OrderDither, ColourPageIsTurnedGreyFirst)
{
    xImage img;
    Uniform(img, 6, 2, 24, 250);
    ASSERT_TRUE(img.OrderDitherByte(1));
    EXPECT_EQ(img.GetBpp(), 8u);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 6; ++x) EXPECT_EQ(Px(img, x, y)[0], 255);
}

// OrderDitherByte accepts types 0 to 3 and Dither 0 to 2. A refused type must neither change the
// depth nor touch the pixels, and an empty image refuses all three calls.
TEST(Halftone, BadTypesChangeNothing)
{
    xImage img;
    Uniform(img, 6, 3, 24, 100);
    const std::vector<BYTE> before = Snapshot(img);
    EXPECT_FALSE(img.OrderDitherByte(4));
    EXPECT_FALSE(img.OrderDitherByte(-1));
    EXPECT_FALSE(img.Dither(3));
    EXPECT_FALSE(img.Dither(-1));
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(Snapshot(img), before);

    xImage empty;
    EXPECT_FALSE(empty.OrderDitherByte(0));
    EXPECT_FALSE(empty.Dither(0));
    EXPECT_FALSE(empty.Thresdhold8Bits(55));
}

// Each library dither ends in a 1-bit plane of the same width with entry 0 black. Type 2 splits at
// exactly 128: byte 0 holds pixels 0 to 7 (grey 127, all black) and byte 1 holds pixels 8 to 15
// (grey 128, all white).
TEST(Halftone, LibraryDithersGiveOneBitPlanes)
{
    for (int type = 0; type < 3; ++type) {
        for (unsigned bpp : {8u, 24u}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " bpp " << bpp);
            xImage img;
            ASSERT_TRUE(img.Create(16, 4, bpp));
            FillImage(img, [](unsigned x, unsigned, unsigned) { return x < 8 ? 127 : 128; });
            ASSERT_TRUE(img.Dither(type));
            EXPECT_EQ(img.GetBpp(), 1u);
            EXPECT_EQ(img.GetWidth(), 16u);
            EXPECT_EQ(img.GetColorType(), FIC_MINISBLACK);  // entry 0 black, entry 1 white
            if (type == 2) {
                for (unsigned y = 0; y < 4; ++y) {
                    EXPECT_EQ(img.GetScanLine(y)[0], 0x00);
                    EXPECT_EQ(img.GetScanLine(y)[1], 0xFF);
                }
            }
        }
    }
}

// The threshold is inclusive on the black side: 55 becomes 0 and 56 becomes 255.
TEST(Threshold8, InPlaceTwoLevels)
{
    xImage img;
    ASSERT_TRUE(img.Create(5, 2, 8));
    const BYTE in[5] = {0, 55, 56, 200, 255};
    FillImage(img, [&](unsigned x, unsigned, unsigned) { return in[x]; });
    ASSERT_TRUE(img.Thresdhold8Bits(55));
    const BYTE out[5] = {0, 0, 255, 255, 255};
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 5; ++x) EXPECT_EQ(Px(img, x, y)[0], out[x]);

    // A colour page is turned 8-bit first. Its 60 lies above 55, so it becomes white.
    xImage colour;
    Uniform(colour, 3, 3, 24, 60);
    ASSERT_TRUE(colour.Thresdhold8Bits(55));
    EXPECT_EQ(colour.GetBpp(), 8u);
    EXPECT_EQ(Px(colour, 2, 2)[0], 255);
}

// ---------------------------------------------------------------------------
// Separation

// An 8 x 8 page (rows without padding), light grey but for a few pixels.
void MakePage(xImage& page)
{
    // 8 pixels x 3 bytes is 24 bytes a row, already a multiple of 4. Pixel (1,1) is black but for
    // one red byte of 1, to show that only exact 0, 0, 0 counts as black.
    Uniform(page, 8, 8, 24, 200);
    memset(Px(page, 5, 7), 0, 3);
    memset(Px(page, 2, 3), 0, 3);
    Px(page, 1, 1)[0] = 0;
    Px(page, 1, 1)[1] = 0;
    Px(page, 1, 1)[2] = 1;
}

// Without a mask, each pure black pixel becomes 255 in the 8-bit K plane and white in the page.
// Every other pixel is 0 in K and stays as it was.
TEST(ExtractBlack, PureBlackMovesIntoTheKPlane)
{
    xImage page, k;
    MakePage(page);
    ASSERT_TRUE(page.ExtractBlack(nullptr, &k));
    ASSERT_EQ(k.GetBpp(), 8u);
    ASSERT_EQ(k.GetWidth(), 8u);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            const bool moved = (x == 5 && y == 7) || (x == 2 && y == 3);
            EXPECT_EQ(Px(k, x, y)[0], moved ? 255 : 0) << x << "," << y;
            for (int c = 0; moved && c < 3; ++c) EXPECT_EQ(Px(page, x, y)[c], 255);
        }
    EXPECT_EQ(Px(page, 1, 1)[2], 1);
    EXPECT_EQ(Px(page, 1, 1)[0], 0);
}

// The two files store the same mask with opposite index values and opposite palettes. The mask is
// read by the grey the palette gives, not by the raw index.
TEST(ExtractBlack, OnlyWhereTheMaskIsBlack)
{
    TempDir dir;
    // A mask black everywhere but white at (5, 7), in both grey palettes.
    // The mask files are read bottom row first; row 7 is the last file row.
    std::vector<uint8_t> reversed(256);
    for (int i = 0; i < 256; ++i) reversed[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> blackIsZero(64, 0), blackIs255(64, 255);
    blackIsZero[7 * 8 + 5] = 255;
    blackIs255[7 * 8 + 5] = 0;
    ASSERT_TRUE(WriteBmp(dir.File("a.bmp"), 8, 8, 8, blackIsZero));
    ASSERT_TRUE(WriteBmp(dir.File("b.bmp"), 8, 8, 8, blackIs255, reversed));
    for (const char* name : {"a.bmp", "b.bmp"}) {
        SCOPED_TRACE(name);
        xImage mask, page, k;
        ASSERT_TRUE(mask.Load(dir.File(name).c_str()));
        MakePage(page);
        ASSERT_TRUE(page.ExtractBlack(&mask, &k));
        EXPECT_EQ(Px(k, 5, 7)[0], 0);
        EXPECT_EQ(Px(page, 5, 7)[0], 0);
        EXPECT_EQ(Px(k, 2, 3)[0], 255);
        EXPECT_EQ(Px(page, 2, 3)[0], 255);
    }

    // An 8-bit plane may be its own mask: its black is the mask's black.
    xImage plane, k;
    Uniform(plane, 8, 2, 8, 90);
    Px(plane, 3, 1)[0] = 0;
    ASSERT_TRUE(plane.ExtractBlack(&plane, &k));
    EXPECT_EQ(Px(k, 3, 1)[0], 255);
    EXPECT_EQ(Px(plane, 3, 1)[0], 255);
    EXPECT_EQ(Px(k, 2, 1)[0], 0);
    EXPECT_EQ(Px(plane, 2, 1)[0], 90);
}

// The cases are: both null, a mask of another height, a 24-bit mask, an empty mask, K being the
// page itself, and a 1-bit page. Every one must fail before writing: the page is unchanged and K
// keeps its 2 x 2 size and value 77.
TEST(ExtractBlack, BadArgumentsChangeNothing)
{
    xImage page, k, other, colourMask, onebit;
    MakePage(page);
    const std::vector<BYTE> before = Snapshot(page);
    Uniform(k, 2, 2, 8, 77);
    Uniform(other, 8, 7, 8, 0);
    Uniform(colourMask, 8, 8, 24, 0);
    Uniform(onebit, 8, 8, 1, 0);
    xImage emptyMask;
    EXPECT_FALSE(page.ExtractBlack(nullptr, nullptr));
    EXPECT_FALSE(page.ExtractBlack(&other, &k));
    EXPECT_FALSE(page.ExtractBlack(&colourMask, &k));
    EXPECT_FALSE(page.ExtractBlack(&emptyMask, &k));
    EXPECT_FALSE(page.ExtractBlack(nullptr, &page));
    EXPECT_FALSE(onebit.ExtractBlack(nullptr, &k));
    EXPECT_EQ(Snapshot(page), before);
    EXPECT_EQ(k.GetWidth(), 2u);
    EXPECT_EQ(Px(k, 1, 1)[0], 77);
}

// Each plane is 255 minus one channel of the BGR memory. Yellow comes from channel 0 (10 gives
// 245), magenta from channel 1 (235) and cyan from channel 2 (225).
TEST(ExtractYMC, PlanesAreTheComplements)
{
    xImage page, y, m, c;
    ASSERT_TRUE(page.Create(8, 3, 24));
    FillImage(page, [](unsigned, unsigned, unsigned ch) { return 10 * (ch + 1); });
    ASSERT_TRUE(page.ExtractYMC(&y, &m, &c));
    for (xImage* p : {&y, &m, &c}) {
        ASSERT_EQ(p->GetBpp(), 8u);
        ASSERT_EQ(p->GetWidth(), 8u);
        ASSERT_EQ(p->GetHeight(), 3u);
    }
    for (unsigned yy = 0; yy < 3; ++yy)
        for (unsigned x = 0; x < 8; ++x) {
            EXPECT_EQ(Px(y, x, yy)[0], 245);
            EXPECT_EQ(Px(m, x, yy)[0], 235);
            EXPECT_EQ(Px(c, x, yy)[0], 225);
        }
    // Padded rows: the walk pairs byte i of a plane with pixel i of the
    // page's memory, padding included, and stops at the page's end (16 of
    // the 3 x 8 plane bytes); the rest of each plane stays 0.
    ASSERT_TRUE(page.Create(5, 3, 24));
    // 5 pixels x 3 bytes is 15, padded to 16. So yellow byte 5 is 255 - 15 = 240, built from row
    // 0's padding byte.
    ASSERT_EQ(page.GetPitch(), 16u);
    for (unsigned i = 0; i < page.GetDataSize(); ++i) page.GetBits()[i] = static_cast<BYTE>(i);
    EXPECT_TRUE(page.ExtractYMC(&y, &m, &c));
    EXPECT_EQ(y.GetWidth(), 5u);
    ASSERT_EQ(y.GetDataSize(), 24u);
    for (unsigned ch = 0; ch < 3; ++ch) {
        xImage* plane = ch == 0 ? &y : ch == 1 ? &m : &c;
        for (unsigned i = 0; i < 24; ++i)
            EXPECT_EQ(plane->GetBits()[i], i < 16 ? 255 - (3 * i + ch) : 0) << "plane " << ch << " byte " << i;
    }
}

// Only 24-bit pages are split. A null target or a target that is the page itself is refused, and
// neither y nor the page changes.
TEST(ExtractYMC, OtherDepthsAndNullTargetsAreRefused)
{
    xImage y, m, c;
    Uniform(y, 1, 1, 8, 9);
    for (unsigned bpp : {8u, 32u}) {
        xImage page;
        Uniform(page, 8, 2, bpp, 40);
        EXPECT_FALSE(page.ExtractYMC(&y, &m, &c));
    }
    xImage page;
    Uniform(page, 8, 2, 24, 40);
    EXPECT_FALSE(page.ExtractYMC(&y, nullptr, &c));
    EXPECT_FALSE(page.ExtractYMC(&y, &m, &page));
    EXPECT_EQ(y.GetWidth(), 1u);
    EXPECT_EQ(Px(y, 0, 0)[0], 9);
    EXPECT_EQ(page.GetBpp(), 24u);
}

// ---------------------------------------------------------------------------
// Valid area

TEST(ValidRect, BoundingBoxAgainstTheBackground)
{
    // Compares all four edges, as the rectangle has no equality of its own.
    auto eq = [](tagXRECT r, tagXRECT e) {
        return r.left == e.left && r.top == e.top && r.right == e.right && r.bottom == e.bottom;
    };
    xImage page;
    Uniform(page, 12, 9, 24, 255);
    // An all-background page gives left = width - 1, top = height - 1 and right = bottom = 0, an
    // inverted rectangle. Any byte other than 255 counts, even 254 in one channel, and the edges
    // are inclusive.
    EXPECT_TRUE(eq(page.GetValidRect(false), {11, 8, 0, 0}));
    Px(page, 4, 6)[1] = 254;
    EXPECT_TRUE(eq(page.GetValidRect(false), {4, 6, 4, 6}));
    Px(page, 0, 8)[2] = 0;
    EXPECT_TRUE(eq(page.GetValidRect(false), {0, 6, 4, 8}));

    xImage k;
    Uniform(k, 12, 9, 8, 0);
    Px(k, 3, 4)[0] = 255;
    Px(k, 10, 2)[0] = 255;
    // With true, an 8-bit plane's 255 pixels count against a background of 0.
    EXPECT_TRUE(eq(k.GetValidRect(true), {3, 2, 10, 4}));

    xImage onebit;
    Uniform(onebit, 12, 9, 1, 0x55);
    // A 1-bit image gives the inverted empty rectangle whatever its bits hold. An image with no
    // pixels gives all zeros.
    EXPECT_TRUE(eq(onebit.GetValidRect(true), {11, 8, 0, 0}));
    xImage empty;
    EXPECT_TRUE(eq(empty.GetValidRect(true), {0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Painting and masks

std::set<std::pair<int, int>> Painted(const std::vector<BYTE>& px, int w, int h, BYTE v)
{
    // Reads px as packed one-byte pixels, w a row, and returns every (x, y) holding v.
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[y * w + x] == v) s.insert({x, y});
    return s;
}

TEST(Paint, DiamondsAndRuns)
{
    const int w = 9, h = 7;
    std::vector<BYTE> px(w * h, 0);
    // The painted area is a diamond, |dx| + |dy| <= radius, clipped at the edges. At the corner,
    // radius 2 leaves 6 pixels; in the middle it gives 1 + 3 + 5 + 3 + 1 = 13. So (4,1) and (3,2)
    // are in, while (2,2), at distance 3, is out.
    EXPECT_TRUE(xImage::SetNeighborEmpty(px.data(), 0, 0, w, h, 2, 1, 9));
    EXPECT_EQ(Painted(px, w, h, 9),
              (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}));

    px.assign(w * h, 0);
    EXPECT_TRUE(xImage::SetNeighborEmpty(px.data(), 4, 3, w, h, 2, 1, 9));
    EXPECT_EQ(Painted(px, w, h, 9).size(), 13u);
    EXPECT_EQ(px[1 * w + 4], 9);
    EXPECT_EQ(px[2 * w + 3], 9);
    EXPECT_EQ(px[2 * w + 2], 0);

    px.assign(w * h, 0);
    // Radius 0 paints the pixel alone and a negative radius paints nothing. The largest int paints
    // every pixel.
    EXPECT_TRUE(xImage::SetNeighborEmpty(px.data(), 8, 6, w, h, 0, 1, 9));
    EXPECT_EQ(Painted(px, w, h, 9), (std::set<std::pair<int, int>>{{8, 6}}));
    EXPECT_TRUE(xImage::SetNeighborEmpty(px.data(), 4, 3, w, h, -1, 1, 5));
    EXPECT_TRUE(Painted(px, w, h, 5).empty());
    EXPECT_TRUE(xImage::SetNeighborEmpty(px.data(), 4, 3, w, h, 2147483647, 1, 5));
    EXPECT_EQ(Painted(px, w, h, 5).size(), static_cast<size_t>(w * h));
    EXPECT_FALSE(xImage::SetNeighborEmpty(nullptr, 0, 0, w, h, 1, 1, 5));

    // Three bytes per pixel, packed.
    std::vector<BYTE> rgb(3 * 4 * 2, 0);
    // Pixel (1,1) of a 4-wide page with 3 bytes each starts at byte (1 x 4 + 1) x 3 = 15.
    EXPECT_TRUE(xImage::SetNeighborEmpty(rgb.data(), 1, 1, 4, 2, 0, 3, 7));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(rgb[i], (i >= 15 && i < 18) ? 7 : 0) << i;

    px.assign(w * h, 0);
    // A horizontal run from x - 3 to x + 3 on row 2, clipped at the left edge: -2..4 becomes 0..4.
    EXPECT_TRUE(xImage::SetHDirectEmpty(px.data(), 1, 2, w, h, 3, 1, 4));
    EXPECT_EQ(Painted(px, w, h, 4),
              (std::set<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}));
    EXPECT_FALSE(xImage::SetHDirectEmpty(nullptr, 1, 2, w, h, 3, 1, 4));
}

TEST(Paint, NearPixelLooksAtFourNeighbours)
{
    const int w = 5, h = 5;
    std::vector<BYTE> black(w * h, 0);
    // The pixel itself must equal the given level; here it is 0, so the answer is false.
    EXPECT_FALSE(xImage::NearPixel(black.data(), 0, 0, w, h, 255));

    // The result is true when the pixel is 255 and one of its left, right, upper or lower
    // neighbours is not. Diagonals are not looked at.
    std::vector<BYTE> px(w * h, 255);
    px[1 * w + 1] = 0;  // black diagonal of (2, 2)
    EXPECT_FALSE(xImage::NearPixel(px.data(), 2, 2, w, h, 255));
    EXPECT_TRUE(xImage::NearPixel(px.data(), 1, 2, w, h, 255));
    EXPECT_TRUE(xImage::NearPixel(px.data(), 2, 1, w, h, 255));
    EXPECT_FALSE(xImage::NearPixel(px.data(), 1, 1, w, h, 255));  // itself black
    // Neighbours past the edge are the pixel itself.
    px.assign(w * h, 255);
    px[1] = 0;
    EXPECT_TRUE(xImage::NearPixel(px.data(), 0, 0, w, h, 255));
    EXPECT_FALSE(xImage::NearPixel(px.data(), 4, 4, w, h, 255));
    EXPECT_FALSE(xImage::NearPixel(nullptr, 0, 0, w, h, 255));
    // A column equal to the width is out of range and refused.
    EXPECT_FALSE(xImage::NearPixel(px.data(), 5, 0, w, h, 255));
}

// Radius 0 paints just the mask's black pixels. Radius 1 paints a diamond of 5 round each one,
// clipped: (2,0) and (2,5) lose one pixel at the edge, giving 4 + 4 + 5 = 13.
TEST(CombiMask, PaintsTheGrownBlackAreaOfTheMask)
{
    TempDir dir;
    std::vector<uint8_t> reversed(256);
    for (int i = 0; i < 256; ++i) reversed[i] = static_cast<uint8_t>(255 - i);
    // 8 x 6 masks, black at file rows 0 and 5 column 2, i.e. memory rows 0 and 5.
    std::vector<uint8_t> a(48, 255), b(48, 0);
    for (int r : {0, 5}) {
        a[r * 8 + 2] = 0;
        b[r * 8 + 2] = 255;
    }
    a[3 * 8 + 6] = 0;
    b[3 * 8 + 6] = 255;
    ASSERT_TRUE(WriteBmp(dir.File("a.bmp"), 8, 6, 8, a));
    ASSERT_TRUE(WriteBmp(dir.File("b.bmp"), 8, 6, 8, b, reversed));
    const std::set<std::pair<int, int>> black = {{2, 0}, {2, 5}, {6, 3}};
    for (const char* name : {"a.bmp", "b.bmp"}) {
        SCOPED_TRACE(name);
        xImage mask, img;
        ASSERT_TRUE(mask.Load(dir.File(name).c_str()));
        Uniform(img, 8, 6, 8, 100);
        ASSERT_TRUE(img.CombiMask(&mask, 0, 7));
        EXPECT_EQ(Painted(Snapshot(img), 8, 6, 7), black);

        Uniform(img, 8, 6, 8, 100);
        ASSERT_TRUE(img.CombiMask(&mask, 1, 7));
        EXPECT_EQ(Painted(Snapshot(img), 8, 6, 7).size(), 4u + 4u + 5u);
    }

    // A colour page: every byte of a painted pixel.
    xImage mask, page;
    ASSERT_TRUE(mask.Load(dir.File("a.bmp").c_str()));
    Uniform(page, 8, 6, 24, 100);
    ASSERT_TRUE(page.CombiMask(&mask, 0, 255));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Px(page, 6, 3)[c], 255);
        EXPECT_EQ(Px(page, 5, 3)[c], 100);
    }
}

// The cases are: a null mask, a mask of other size, a 24-bit mask, an empty mask, the image as its
// own mask, and a 1-bit image. None may paint a pixel.
TEST(CombiMask, BadMasksPaintNothing)
{
    xImage img, wrongSize, colourMask, empty, onebit;
    Uniform(img, 8, 6, 8, 100);
    Uniform(wrongSize, 8, 5, 8, 0);
    Uniform(colourMask, 8, 6, 24, 0);
    Uniform(onebit, 8, 6, 1, 0);
    EXPECT_FALSE(img.CombiMask(nullptr, 0, 7));
    EXPECT_FALSE(img.CombiMask(&wrongSize, 0, 7));
    EXPECT_FALSE(img.CombiMask(&colourMask, 0, 7));
    EXPECT_FALSE(img.CombiMask(&empty, 0, 7));
    EXPECT_FALSE(img.CombiMask(&img, 0, 7));
    EXPECT_FALSE(onebit.CombiMask(&wrongSize, 0, 7));
    EXPECT_TRUE(Painted(Snapshot(img), 8, 6, 7).empty());
}

// The black block spans columns 3 to 7 and rows 2 to 6. Radius 1 turns its border white, leaving 3
// x 3; radius 0 changes nothing; radius 2 clears the rest. The second argument names the white
// level, so with 0 the 255 area shrinks instead.
TEST(EnlargeWhite, GrowsTheWhiteAreaByTheRadius)
{
    xImage img;
    Uniform(img, 12, 9, 8, 255);
    for (unsigned y = 2; y < 7; ++y)
        for (unsigned x = 3; x < 8; ++x) Px(img, x, y)[0] = 0;
    ASSERT_TRUE(img.EnlargeWhite(1, 255));
    std::set<std::pair<int, int>> square;
    for (int y = 3; y < 6; ++y)
        for (int x = 4; x < 7; ++x) square.insert({x, y});
    EXPECT_EQ(Painted(Snapshot(img), 12, 9, 0), square);
    ASSERT_TRUE(img.EnlargeWhite(0, 255));
    EXPECT_EQ(Painted(Snapshot(img), 12, 9, 0), square);
    ASSERT_TRUE(img.EnlargeWhite(2, 255));
    EXPECT_TRUE(Painted(Snapshot(img), 12, 9, 0).empty());

    // Reversed grey: white is 0, the 255 area shrinks.
    Uniform(img, 12, 9, 8, 0);
    for (unsigned y = 2; y < 7; ++y)
        for (unsigned x = 3; x < 8; ++x) Px(img, x, y)[0] = 255;
    ASSERT_TRUE(img.EnlargeWhite(1, 0));
    EXPECT_EQ(Painted(Snapshot(img), 12, 9, 255), square);

    xImage colour, empty;
    Uniform(colour, 4, 4, 24, 0);
    EXPECT_FALSE(colour.EnlargeWhite(1, 255));
    EXPECT_FALSE(empty.EnlargeWhite(1, 255));
}

// ---------------------------------------------------------------------------
// Blur

TEST(Blur, KernelWeights)
{
    // Lengths are 1, 3 and 5 for radius 0, 1 and 2, and a negative radius gives the same kernel as
    // its positive one. The weights always sum to 1.
    struct Case {
        float radius;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {0.0f, {1.0f}},
        {1.0f, {0.3314f, 0.3372f, 0.3314f}},
        {-1.0f, {0.3314f, 0.3372f, 0.3314f}},
        {2.0f, {0.1051f, 0.2628f, 0.2643f, 0.2628f, 0.1051f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        float* k = nullptr;
        const int len = xImage::gen_convolve_matrix(c.radius, &k);
        std::unique_ptr<float[]> kernel(k);
        ASSERT_EQ(len, static_cast<int>(c.weights.size()));
        float sum = 0;
        for (int i = 0; i < len; ++i) {
            EXPECT_NEAR(k[i], c.weights[i], 0.00006f) << i;
            sum += k[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);

        // The table holds len x 256 products: entry i x 256 + v is v x k[i], so the blur needs no
        // multiplication per pixel.
        std::unique_ptr<float[]> table(xImage::gen_lookup_table(k, len));
        ASSERT_TRUE(table);
        for (int i = 0; i < len; ++i)
            for (int v : {0, 1, 128, 255}) EXPECT_FLOAT_EQ(table[i * 256 + v], v * k[i]);
    }
    float* k = nullptr;
    // A NaN radius gives length 0 and no kernel.
    EXPECT_EQ(xImage::gen_convolve_matrix(NAN, &k), 0);
    EXPECT_EQ(k, nullptr);
}

TEST(Blur, LineInteriorAndEdges)
{
    float* k = nullptr;
    const int len = xImage::gen_convolve_matrix(1.0f, &k);
    std::unique_ptr<float[]> kernel(k);
    std::unique_ptr<float[]> table(xImage::gen_lookup_table(k, len));

    // With k about 0.3314, 0.3372, 0.3314: out[1] is 255 x 0.3314 + 0.5, so 85, and out[2] is 255
    // x 0.3372 + 0.5, so 86.
    const BYTE spike[5] = {0, 0, 255, 0, 0};
    BYTE out[5];
    xImage::blur_line(table.get(), k, len, spike, out, 5, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], static_cast<int>(255 * k[0] + 0.5f));
    EXPECT_EQ(out[2], static_cast<int>(255 * k[1] + 0.5f));
    EXPECT_EQ(out[3], out[1]);

    // Edge pixels divide by the weights used.
    const BYTE edge[3] = {255, 0, 0};
    // At the left edge only k[1] and k[2] fall inside the line. 255 x 0.3372 / 0.6686 is about
    // 128.6, which rounds to 129.
    xImage::blur_line(table.get(), k, len, edge, out, 3, 1);
    EXPECT_EQ(out[0], static_cast<int>(255 * k[1] / (k[1] + k[2]) + 0.5f));

    // A kernel longer than the line: every pixel is an edge pixel.
    const BYTE two[2] = {100, 100};
    float* k2 = nullptr;
    const int len2 = xImage::gen_convolve_matrix(4.0f, &k2);
    std::unique_ptr<float[]> kernel2(k2);
    std::unique_ptr<float[]> table2(xImage::gen_lookup_table(k2, len2));
    ASSERT_GT(len2, 2);
    // Because each edge pixel divides by the weights it used, a flat line stays flat however long
    // the kernel.
    xImage::blur_line(table2.get(), k2, len2, two, out, 2, 1);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 100);

    // Channels are blurred separately.
    const BYTE rgb[9] = {255, 0, 10, 255, 0, 10, 255, 0, 10};
    BYTE rgbOut[9];
    // The last argument is the bytes per pixel. Each channel is blurred only with the same channel
    // of its neighbours, so flat channels keep their values.
    xImage::blur_line(table.get(), k, len, rgb, rgbOut, 3, 3);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(rgbOut[3 * p], 255);
        EXPECT_EQ(rgbOut[3 * p + 1], 0);
        EXPECT_EQ(rgbOut[3 * p + 2], 10);
    }
}

TEST(Blur, ColumnsInAndOut)
{
    xImage img;
    ASSERT_TRUE(img.Create(3, 4, 24));
    FillImage(img, [](unsigned x, unsigned y, unsigned c) { return x * 50 + y * 10 + c; });
    BYTE col[12];
    // A column is read top row first, bpp / 8 bytes per pixel. Example: byte y x 3 + c of column 1
    // is 50 + 10 y + c.
    ASSERT_TRUE(img.GetCol(col, 1));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(col[y * 3 + c], 50 + y * 10 + c);
    ASSERT_TRUE(img.SetCol(col, 2));
    EXPECT_EQ(Px(img, 2, 3)[1], 50 + 30 + 1);
    // Column 3 equals the width and is refused, as are a null buffer and a 1-bit image.
    EXPECT_FALSE(img.GetCol(col, 3));
    EXPECT_FALSE(img.SetCol(nullptr, 0));
    xImage onebit;
    Uniform(onebit, 8, 2, 1, 0);
    EXPECT_FALSE(onebit.GetCol(col, 0));
}

TEST(Blur, GaussianAndUnsharpOnImages)
{
    // Radius 0 and a uniform picture leave the pixels as they are.
    xImage img;
    ASSERT_TRUE(img.Create(7, 5, 24));
    FillImage(img, [](unsigned x, unsigned y, unsigned c) { return x * 31 + y * 17 + c * 3; });
    std::vector<BYTE> before = Snapshot(img);
    ASSERT_TRUE(img.GaussianBlur(0.0f));
    EXPECT_EQ(Snapshot(img), before);

    FillImage(img, [](unsigned, unsigned, unsigned c) { return c == 0 ? 255 : c == 1 ? 0 : 100; });
    before = Snapshot(img);
    // The weights sum to 1, so a flat channel comes back unchanged even at radius 3.
    ASSERT_TRUE(img.GaussianBlur(3.0f));
    EXPECT_EQ(Snapshot(img), before);

    // A spot spreads evenly in rows and columns.
    xImage spot;
    Uniform(spot, 9, 9, 8, 0);
    Px(spot, 4, 4)[0] = 255;
    // Radius 1 has a three-weight kernel and reaches one pixel each way. The spot therefore
    // spreads symmetrically and (2,4) stays 0.
    ASSERT_TRUE(spot.GaussianBlur(1.0f));
    EXPECT_LT(Px(spot, 4, 4)[0], 255);
    EXPECT_GT(Px(spot, 3, 4)[0], 0);
    EXPECT_EQ(Px(spot, 3, 4)[0], Px(spot, 5, 4)[0]);
    EXPECT_EQ(Px(spot, 4, 3)[0], Px(spot, 4, 5)[0]);
    EXPECT_EQ(Px(spot, 3, 3)[0], Px(spot, 5, 5)[0]);
    EXPECT_EQ(Px(spot, 2, 4)[0], 0);

    // Unsharp: an edge gets steeper, far pixels stay.
    xImage edge;
    ASSERT_TRUE(edge.Create(12, 3, 8));
    FillImage(edge, [](unsigned x, unsigned, unsigned) { return x < 6 ? 50 : 200; });
    before = Snapshot(edge);
    // With threshold 256 no difference can reach the threshold, so nothing changes. At threshold 0
    // the two sides of the edge overshoot, while pixels 0 and 11, beyond the kernel's reach, keep
    // their values.
    ASSERT_TRUE(edge.UnsharpMask(2.0f, 1.0f, 256));
    EXPECT_EQ(Snapshot(edge), before);
    ASSERT_TRUE(edge.UnsharpMask(2.0f, 1.0f, 0));
    EXPECT_LT(Px(edge, 5, 1)[0], 50);
    EXPECT_GT(Px(edge, 6, 1)[0], 200);
    EXPECT_EQ(Px(edge, 0, 1)[0], 50);
    EXPECT_EQ(Px(edge, 11, 1)[0], 200);
    // An amount of 100 drives the overshoot past the byte range, and it is clamped to 0 and 255.
    ASSERT_TRUE(edge.UnsharpMask(2.0f, 100.0f, 1));
    EXPECT_EQ(Px(edge, 5, 1)[0], 0);
    EXPECT_EQ(Px(edge, 6, 1)[0], 255);

    // Both calls accept only 8- and 24-bit images; 1-bit and 32-bit images are refused.
    for (unsigned bpp : {1u, 32u}) {
        xImage other;
        Uniform(other, 4, 4, bpp, 0);
        EXPECT_FALSE(other.GaussianBlur(1.0f));
        EXPECT_FALSE(other.UnsharpMask(1.0f, 1.0f, 0));
    }
    xImage empty;
    EXPECT_FALSE(empty.GaussianBlur(1.0f));
}

// ---------------------------------------------------------------------------
// Log lines

TEST(PixelLog, DitherAndBlurLines)
{
    TempDir dir;
    ILogManager* log = ILogManager::getInstance();
    const std::string folder = dir.File("log/");
    ASSERT_TRUE(log->setLoggerPath(0, folder.c_str()));
    ASSERT_TRUE(log->setLoggerName(0, "cp"));
    ASSERT_TRUE(log->start());

    xImage img;
    Uniform(img, 40, 3, 8, 100);
    // A refused type writes no size line, so only the type 2 call may produce the one "after
    // dither" line.
    EXPECT_FALSE(img.Dither(3));
    ASSERT_TRUE(img.Dither(2));
    xImage blur;
    Uniform(blur, 6, 4, 8, 100);
    ASSERT_TRUE(blur.UnsharpMask(1.0f, 1.0f, 0));
    log->stop();

    const std::string text = ReadAll(folder + "cp.log");
    // 1-bit, 40 x 3: header 40 + palette 2 x 4 + pitch 8 x 3 rows.
    EXPECT_EQ(Count(text, "LOG_DEBUG Size of image after dither: 72, width: 40, height: 3, pitch: 8 "),
              1u)
        << text;
    EXPECT_EQ(Count(text, "after dither"), 1u) << text;
    const char* const order[] = {"Before GaussianBlur",   "After gen_convolve_matrix",
                                 "After gen_lookup_table", "After height blur_line",
                                 "After GetWidth blur_line", "After free",
                                 "After GaussianBlur"};
    // Each line must appear once and lie after the one before. The first must start past offset 0,
    // which the log's line prefix allows.
    size_t pos = 0;
    for (const char* line : order) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Count(text, std::string("LOG_DEBUG ") + line + " "), 1u) << text;
        const size_t at = text.find(std::string("LOG_DEBUG ") + line + " ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, pos);
        pos = at;
    }
}

}  // namespace
