// The image class: construction, copies, library wrappers, moves, export.
#include "image_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

// A pattern value that is never 255 and differs between neighbours.
BYTE Pat(unsigned x, unsigned y, unsigned c)
{
    // Values stay in 0..249, so a 255 can only come from a fill, and neighbours differ: Pat(1, 0,
    // 0) is 7, Pat(0, 1, 0) is 13, Pat(0, 0, 1) is 5.
    return static_cast<BYTE>((x * 7 + y * 13 + c * 5) % 250);
}

TEST(XImageRaw, RowsAreCopiedInMemoryOrderWithoutChange)
{
    // 3 x 2 RGB pixels with a stride of 12 bytes (3 padding bytes per row).
    std::vector<unsigned char> raw(24, 0xEE);
    // Each row's 9 pixel bytes are r * 100 + i; the 3 bytes after them stay 0xEE.
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned i = 0; i < 9; ++i) raw[r * 12 + i] = static_cast<unsigned char>(r * 100 + i);
    xImage img(raw.data(), 12, 3, 2, 24);
    ASSERT_FALSE(img.IsEmpty());
    EXPECT_EQ(img.GetWidth(), 3u);
    EXPECT_EQ(img.GetHeight(), 2u);
    EXPECT_EQ(img.GetBpp(), 24u);
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(img.GetScanLine(r)[i], r * 100 + i);
    // Changing the source after construction leaves the image's first byte at 0.
    raw[0] = 1;  // the image holds its own copy
    EXPECT_EQ(img.GetBits()[0], 0);
}

TEST(XImageRaw, NullOrShortRowsGiveAnEmptyImage)
{
    std::vector<unsigned char> raw(64, 0);
    xImage none(nullptr, 12, 3, 2, 24);
    EXPECT_TRUE(none.IsEmpty());
    // A stride shorter than a row of 3 RGB pixels would read past the rows.
    xImage shortRows(raw.data(), 8, 3, 2, 24);
    EXPECT_TRUE(shortRows.IsEmpty());
    xImage zero(raw.data(), 0, 0, 0, 24);
    EXPECT_TRUE(zero.IsEmpty());
}

TEST(XImageEmpty, QueriesAndChangesOnAnEmptyImage)
{
    // An empty image answers zero or null to every size query and reads as FIC_MINISBLACK.
    xImage img(nullptr, 0, 0, 0, 24);
    EXPECT_EQ(img.GetBits(), nullptr);
    EXPECT_EQ(img.GetScanLine(0), nullptr);
    EXPECT_EQ(img.GetWidth(), 0u);
    EXPECT_EQ(img.GetHeight(), 0u);
    EXPECT_EQ(img.GetPitch(), 0u);
    EXPECT_EQ(img.GetBpp(), 0u);
    EXPECT_EQ(img.GetDataSize(), 0u);
    EXPECT_EQ(img.GetColorType(), FIC_MINISBLACK);

    std::vector<unsigned char> out(5, 9);
    xImage other;
    // Every change on an empty image fails and writes nothing, not to the output vector and not to
    // a file.
    EXPECT_FALSE(img.Rotate(90));
    EXPECT_FALSE(img.FlipVertical());
    EXPECT_FALSE(img.ToGray());
    EXPECT_FALSE(img.To24Bits());
    EXPECT_FALSE(img.Invert());
    EXPECT_FALSE(img.Resample(4, 4, FILTER_BOX));
    EXPECT_FALSE(img.Thresdhold(55));
    EXPECT_FALSE(img.CenFormat(656, 1016));
    EXPECT_FALSE(img.Offset(1, 1));
    EXPECT_FALSE(img.ColorTransform("/nonexistent/a.icc", "/nonexistent/b.icc"));
    EXPECT_FALSE(img.ConvertRgbAndBgr());
    EXPECT_FALSE(img.ExtractValidBytes(out, 0, 0));
    EXPECT_EQ(out, std::vector<unsigned char>(5, 9));
    EXPECT_FALSE(img.Save("/tmp/kv_never_written.bmp"));
    EXPECT_TRUE(img.IsEmpty());

    // Copying an empty image leaves the target as it was.
    ASSERT_TRUE(other.Create(2, 2, 8));
    other.GetBits()[0] = 42;
    // Copying from an empty image reports success but leaves the 2 x 2 target and its pixel 42
    // untouched.
    EXPECT_TRUE(img.CopyTo(&other, true));
    EXPECT_EQ(other.GetWidth(), 2u);
    EXPECT_EQ(other.GetBits()[0], 42);
}

TEST(XImageCreate, ZeroedPixelsAndDefaultPalettes)
{
    xImage img;
    // A row of 5 grey bytes is padded to a pitch of 8, so 3 rows take 24 bytes and row 2 starts 16
    // bytes into the bits; a row past the height gives null.
    ASSERT_TRUE(img.Create(5, 3, 8));
    EXPECT_EQ(img.GetPitch(), 8u);
    EXPECT_EQ(img.GetDataSize(), 24u);
    EXPECT_EQ(img.GetColorType(), FIC_MINISBLACK);
    for (unsigned i = 0; i < img.GetDataSize(); ++i) ASSERT_EQ(img.GetBits()[i], 0);
    EXPECT_EQ(img.GetScanLine(2), img.GetBits() + 16);
    EXPECT_EQ(img.GetScanLine(3), nullptr);

    // One bit per pixel makes a palette image, 24 bits an RGB image.
    ASSERT_TRUE(img.Create(9, 2, 1));
    EXPECT_EQ(img.GetColorType(), FIC_PALETTE);
    ASSERT_TRUE(img.Create(2, 2, 24));
    EXPECT_EQ(img.GetColorType(), FIC_RGB);

    // An impossible size keeps the bitmap.
    EXPECT_FALSE(img.Create(0, 0, 8));
    EXPECT_EQ(img.GetBpp(), 24u);

    // After Destory the image is empty and can be created again.
    img.Destory();
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_TRUE(img.Create(1, 1, 8));
}

TEST(XImageCopy, CopiesSizeDepthAndOptionallyPixels)
{
    xImage src;
    ASSERT_TRUE(src.Create(5, 3, 24));
    FillImage(src, Pat);
    xImage withPixels, withoutPixels;
    ASSERT_TRUE(withoutPixels.Create(1, 1, 8));
    EXPECT_FALSE(src.CopyTo(nullptr, true));
    ASSERT_TRUE(src.CopyTo(&withPixels, true));
    // Without pixels the target takes the source's size and depth in place of its own 1 x 1 8-bit
    // bitmap, with every byte 0.
    ASSERT_TRUE(src.CopyTo(&withoutPixels, false));
    EXPECT_EQ(withPixels.GetWidth(), 5u);
    EXPECT_EQ(withPixels.GetHeight(), 3u);
    EXPECT_EQ(withPixels.GetBpp(), 24u);
    EXPECT_EQ(memcmp(withPixels.GetBits(), src.GetBits(), src.GetDataSize()), 0);
    EXPECT_EQ(withoutPixels.GetBpp(), 24u);
    for (unsigned i = 0; i < withoutPixels.GetDataSize(); ++i)
        ASSERT_EQ(withoutPixels.GetBits()[i], 0);
    // A copy onto itself keeps the pixels.
    ASSERT_TRUE(src.CopyTo(&src, true));
    EXPECT_EQ(memcmp(withPixels.GetBits(), src.GetBits(), src.GetDataSize()), 0);
}

// Pixel (x, y) of the turned image takes old (fx, fy).
struct RotateCase {
    double angle;
    bool swapsSize;
    int (*oldX)(int x, int y, int w, int h);
    int (*oldY)(int x, int y, int w, int h);
};

TEST(XImageRotate, PixelMappingInThePageFrame)
{
    // With w 5 and h 3, a turn of -90 fills new (0, 0) from old (4, 0), the top right corner, and
    // 90 fills it from old (0, 2), the bottom left; 180 mirrors both axes.
    const RotateCase cases[] = {
        {-90, true, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
        {90, true, [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
        {180, false, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
    };
    for (unsigned bpp : {8u, 24u}) {
        for (const RotateCase& rc : cases) {
            SCOPED_TRACE(testing::Message() << "angle " << rc.angle << " bpp " << bpp);
            const int w = 5, h = 3;
            xImage img;
            ASSERT_TRUE(img.Create(w, h, bpp));
            FillImage(img, Pat);
            xImage old;
            ASSERT_TRUE(img.CopyTo(&old, true));
            ASSERT_TRUE(img.Rotate(rc.angle));
            ASSERT_EQ(img.GetWidth(), static_cast<unsigned>(rc.swapsSize ? h : w));
            ASSERT_EQ(img.GetHeight(), static_cast<unsigned>(rc.swapsSize ? w : h));
            for (unsigned y = 0; y < img.GetHeight(); ++y)
                for (unsigned x = 0; x < img.GetWidth(); ++x)
                    for (unsigned c = 0; c < bpp / 8; ++c)
                        ASSERT_EQ(Px(img, x, y)[c],
                                  Px(old, rc.oldX(x, y, w, h), rc.oldY(x, y, w, h))[c])
                            << x << "," << y;
        }
    }
}

TEST(XImageRotate, LandscapePageCorners)
{
    xImage img, other;
    // A landscape 1016 x 656 page with marks in two corners, turned both ways into portrait 656 x
    // 1016: -90 brings the top right mark to (0, 0), 90 the bottom left one.
    ASSERT_TRUE(img.Create(1016, 656, 24));
    Px(img, 1015, 0)[0] = 11;  // top right in the page frame
    Px(img, 0, 655)[0] = 22;   // bottom left
    ASSERT_TRUE(img.CopyTo(&other, true));
    ASSERT_TRUE(img.Rotate(-90));
    EXPECT_EQ(img.GetWidth(), 656u);
    EXPECT_EQ(img.GetHeight(), 1016u);
    EXPECT_EQ(Px(img, 0, 0)[0], 11);
    ASSERT_TRUE(other.Rotate(90));
    EXPECT_EQ(other.GetWidth(), 656u);
    EXPECT_EQ(Px(other, 0, 0)[0], 22);
}

TEST(XImageFile, LoadedBmpHasItsBottomRowFirstUntilFlipped)
{
    TempDir dir;
    const std::string path = dir.File("pic.bmp");
    // 2 x 3 picture, 24 bits; file rows bottom first: bottom row is 1, top 3.
    std::vector<uint8_t> rows;
    // File row r holds (r + 1) * 10 + i, so the first file row, the picture's bottom, starts at 10
    // and the top row at 30.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 6; ++i) rows.push_back(static_cast<uint8_t>((r + 1) * 10 + i));
    ASSERT_TRUE(WriteBmp(path, 2, 3, 24, rows));

    xImage img;
    // A null path and a missing file both fail and the image stays empty.
    EXPECT_FALSE(img.Load(nullptr));
    EXPECT_FALSE(img.Load(dir.File("missing.bmp").c_str(), FIF_BMP, 0));
    EXPECT_TRUE(img.IsEmpty());
    ASSERT_TRUE(img.Load(path.c_str(), FIF_BMP, BMP_DEFAULT));
    ASSERT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(img.GetScanLine(0)[0], 10);  // bottom row of the picture
    ASSERT_TRUE(img.FlipVertical());
    EXPECT_EQ(img.GetScanLine(0)[0], 30);  // top row of the picture
    EXPECT_EQ(img.GetScanLine(2)[5], 15);

    // A failed load keeps the bitmap.
    EXPECT_FALSE(img.Load(dir.File("missing.bmp").c_str()));
    EXPECT_EQ(img.GetScanLine(0)[0], 30);
}

TEST(XImageFile, SaveUnderAFileCreationMaskAndRestoreIt)
{
    TempDir dir;
    xImage img;
    ASSERT_TRUE(img.Create(4, 2, 8));
    FillImage(img, Pat);
    // The test's own mask is 022 while Save is given 077; the saved file's 0600 mode shows the 077
    // mask was in force while it was written.
    const mode_t before = umask(022);
    const std::string path = dir.File("saved.bmp");
    ASSERT_TRUE(img.Save(path.c_str(), FIF_BMP, 0, 077));
    // umask returns the mask in force, which shows Save put 022 back.
    EXPECT_EQ(umask(022), 022);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Puts back whatever mask the test process had before.
    umask(before);

    xImage back;
    ASSERT_TRUE(back.Load(path.c_str()));
    EXPECT_EQ(back.GetWidth(), 4u);
    EXPECT_EQ(memcmp(back.GetBits(), img.GetBits(), img.GetDataSize()), 0);
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(img.Save(dir.File("no/such/folder.bmp").c_str()));
}

TEST(XImageLibrary, ConversionsResampleAndThreshold)
{
    xImage img;
    ASSERT_TRUE(img.Create(4, 2, 8));
    // Columns hold 0, 54, 55 and 200 on both rows, either side of the threshold 55.
    const BYTE values[4] = {0, 54, 55, 200};
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 4; ++x) Px(img, x, y)[0] = values[x];

    // Same size: true, the very same bitmap, whatever filter.
    BYTE* bits = img.GetBits();
    // Resampling to the current size succeeds without touching the bitmap, even with a filter
    // value outside the enumeration.
    EXPECT_TRUE(img.Resample(4, 2, FILTER_LANCZOS3));
    EXPECT_TRUE(img.Resample(4, 2, static_cast<FREE_IMAGE_FILTER>(99)));
    EXPECT_EQ(img.GetBits(), bits);
    EXPECT_FALSE(img.Resample(0, 0, FILTER_BOX));
    EXPECT_EQ(img.GetWidth(), 4u);

    xImage copy;
    ASSERT_TRUE(img.CopyTo(&copy, true));
    // Thresholding at 55 makes a 1-bit image with the leftmost pixel in the top bit: 0 and 54 give
    // 0 bits, 55 and 200 give 1 bits, so the first byte's top four bits read 0011, 0x30.
    ASSERT_TRUE(copy.Thresdhold(55));
    ASSERT_EQ(copy.GetBpp(), 1u);
    EXPECT_EQ(copy.GetBits()[0] & 0xF0, 0x30);  // 0 and 54 black, 55 and 200 white

    ASSERT_TRUE(img.Invert());
    // Inverting turns 54 into 201.
    EXPECT_EQ(Px(img, 1, 0)[0], 255 - 54);
    ASSERT_TRUE(img.To24Bits());
    EXPECT_EQ(img.GetBpp(), 24u);
    bits = img.GetBits();
    // A second To24Bits on a 24-bit image keeps the same buffer.
    EXPECT_TRUE(img.To24Bits());
    EXPECT_EQ(img.GetBits(), bits);
    ASSERT_TRUE(img.ToGray());
    EXPECT_EQ(img.GetBpp(), 8u);
    // Back to grey, the inverted 200, which is 55, comes through within one step of rounding.
    EXPECT_NEAR(Px(img, 3, 1)[0], 255 - 200, 1);
    ASSERT_TRUE(img.Resample(8, 6, FILTER_BOX));
    EXPECT_EQ(img.GetWidth(), 8u);
    EXPECT_EQ(img.GetHeight(), 6u);
}

TEST(XImageCenFormat, OddDifferencesPadAndCrop)
{
    struct Case {
        unsigned w, h;
    };
    for (Case c : {Case{651, 1011}, Case{661, 1021}, Case{651, 1021}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        xImage img;
        ASSERT_TRUE(img.Create(c.w, c.h, 24));
        FillImage(img, Pat);
        xImage old;
        ASSERT_TRUE(img.CopyTo(&old, true));
        ASSERT_TRUE(img.CenFormat(656, 1016));
        ASSERT_EQ(img.GetWidth(), 656u);
        ASSERT_EQ(img.GetHeight(), 1016u);
        // An odd difference of 5 is split 2 before and 3 after: a smaller image gets 2 white
        // columns on the left and 3 on the right, a larger one loses 2 on the left and 3 on the
        // right; a 1015-row page thus gets its one extra row at the bottom.
        const int sx = c.w > 656 ? 2 : -2;  // new x = old x - sx
        const int sy = c.h > 1016 ? 2 : -2;
        for (int y = 0; y < 1016; ++y) {
            for (int x = 0; x < 656; ++x) {
                const int ox = x + sx, oy = y + sy;
                const bool inside = ox >= 0 && oy >= 0 && ox < static_cast<int>(c.w) &&
                                    oy < static_cast<int>(c.h);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(Px(img, x, y)[ch], inside ? Pat(ox, oy, ch) : 255) << x << "," << y;
            }
        }
    }
}

TEST(XImageCenFormat, PaletteImageReadsAsGrey)
{
    TempDir dir;
    // A palette running from 255 down to 0 makes the BMP a reversed-grey image; every pixel index
    // is 3.
    std::vector<uint8_t> palette(256), rows(6, 3);
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint8_t>(255 - i);
    ASSERT_TRUE(WriteBmp(dir.File("m.bmp"), 3, 2, 8, rows, palette));
    xImage img;
    ASSERT_TRUE(img.Load(dir.File("m.bmp").c_str()));
    ASSERT_EQ(img.GetColorType(), FIC_MINISWHITE);
    // Widening 3 to 5 adds one column on each side.
    ASSERT_TRUE(img.CenFormat(5, 2));
    EXPECT_EQ(img.GetColorType(), FIC_MINISBLACK);
    // The result is plain grey: the padded column is 255 and the old index 3 is kept as the grey
    // value 3.
    EXPECT_EQ(Px(img, 0, 0)[0], 255);
    EXPECT_EQ(Px(img, 1, 0)[0], 3);
}

TEST(XImageMoves, OtherDepthsAndSizesAreRefused)
{
    // Only 8-bit and 24-bit images can be centred or moved; 1-bit and 32-bit ones are refused with
    // every byte kept.
    for (unsigned bpp : {1u, 32u}) {
        xImage img;
        ASSERT_TRUE(img.Create(6, 4, bpp));
        memset(img.GetBits(), 0x5A, img.GetDataSize());
        EXPECT_FALSE(img.CenFormat(8, 8));
        EXPECT_FALSE(img.Offset(1, 1));
        EXPECT_EQ(img.GetWidth(), 6u);
        for (unsigned i = 0; i < img.GetDataSize(); ++i) ASSERT_EQ(img.GetBits()[i], 0x5A);
    }
    xImage img;
    ASSERT_TRUE(img.Create(6, 4, 8));
    // A target with a zero or negative side is refused.
    EXPECT_FALSE(img.CenFormat(0, 4));
    EXPECT_FALSE(img.CenFormat(6, -1));
    EXPECT_EQ(img.GetWidth(), 6u);
}

TEST(XImageOffset, FillValueFollowsTheColourType)
{
    TempDir dir;
    // 7 x 5 masks with values 1..35, as 8-bit grey and reversed-grey BMPs.
    std::vector<uint8_t> rows(35), reversed(256);
    for (int i = 0; i < 35; ++i) rows[i] = static_cast<uint8_t>(i + 1);
    for (int i = 0; i < 256; ++i) reversed[i] = static_cast<uint8_t>(255 - i);
    ASSERT_TRUE(WriteBmp(dir.File("black.bmp"), 7, 5, 8, rows));
    // The same index rows with a reversed palette load as FIC_MINISWHITE.
    ASSERT_TRUE(WriteBmp(dir.File("white.bmp"), 7, 5, 8, rows, reversed));
    struct Case {
        std::string file;
        FREE_IMAGE_COLOR_TYPE type;
        BYTE fill;
    };
    // The fill is white in both cases: 255 where 0 is black, 0 where 0 is white.
    for (const Case& c : {Case{"black.bmp", FIC_MINISBLACK, 255}, Case{"white.bmp", FIC_MINISWHITE, 0}}) {
        SCOPED_TRACE(c.file);
        xImage img, old;
        ASSERT_TRUE(img.Load(dir.File(c.file.c_str()).c_str()));
        ASSERT_EQ(img.GetColorType(), c.type);
        ASSERT_TRUE(img.CopyTo(&old, true));
        // Moving 3 right and 2 up: new (x, y) takes old (x - 3, y + 2), leaving columns 0 to 2 and
        // rows 3 and 4 uncovered.
        ASSERT_TRUE(img.Offset(3, -2));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool uncovered = x < 3 || y >= 3;
                ASSERT_EQ(Px(img, x, y)[0], uncovered ? c.fill : Px(old, x - 3, y + 2)[0])
                    << x << "," << y;
            }
    }
}

TEST(XImageOffset, ColourPixelsMoveWholeAndFarShiftsClear)
{
    xImage img, old;
    ASSERT_TRUE(img.Create(5, 4, 24));
    // Pattern plus one keeps every value in 1 to 250, so a 0 fill can be told apart.
    FillImage(img, [](unsigned x, unsigned y, unsigned c) { return Pat(x, y, c) + 1; });
    ASSERT_TRUE(img.CopyTo(&old, true));
    // Moving 2 left and 1 down leaves columns 3 and 4 and row 0 uncovered, filled with 0 in all
    // channels.
    ASSERT_TRUE(img.Offset(-2, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool uncovered = x >= 3 || y < 1;
                ASSERT_EQ(Px(img, x, y)[c], uncovered ? 0 : Px(old, x + 2, y - 1)[c]);
            }
    ASSERT_TRUE(img.Offset(0, 0));
    // Moves of INT_MAX and INT_MIN lie beyond the image and clear all 15 pixel bytes of each row.
    ASSERT_TRUE(img.Offset(2147483647, -2147483647 - 1));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 15; ++x) ASSERT_EQ(img.GetScanLine(y)[x], 0);
}

TEST(XImageSwap, RgbAndBgrSwapTwiceRestores)
{
    xImage img;
    ASSERT_TRUE(img.Create(3, 2, 24));
    FillImage(img, Pat);
    xImage old;
    ASSERT_TRUE(img.CopyTo(&old, true));
    // The swap exchanges channels 0 and 2 of every pixel and leaves channel 1.
    ASSERT_TRUE(img.ConvertRgbAndBgr());
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 3; ++x) {
            EXPECT_EQ(Px(img, x, y)[0], Px(old, x, y)[2]);
            EXPECT_EQ(Px(img, x, y)[1], Px(old, x, y)[1]);
            EXPECT_EQ(Px(img, x, y)[2], Px(old, x, y)[0]);
        }
    ASSERT_TRUE(img.ConvertRgbAndBgr());
    EXPECT_EQ(memcmp(img.GetBits(), old.GetBits(), old.GetDataSize()), 0);

    // Only 24-bit images are swapped; 8-bit and 32-bit ones fail unchanged.
    for (unsigned bpp : {8u, 32u}) {
        xImage other;
        ASSERT_TRUE(other.Create(3, 2, bpp));
        FillImage(other, Pat);
        xImage before;
        ASSERT_TRUE(other.CopyTo(&before, true));
        EXPECT_FALSE(other.ConvertRgbAndBgr());
        EXPECT_EQ(memcmp(other.GetBits(), before.GetBits(), before.GetDataSize()), 0);
    }
}

TEST(XImageExport, PackedRowsInMemoryOrder)
{
    xImage img;
    // 648 one-bit pixels fill 81 bytes of an 84-byte pitch; each row byte gets y * 3 + i.
    ASSERT_TRUE(img.Create(648, 1016, 1));
    for (unsigned y = 0; y < 1016; ++y)
        for (unsigned i = 0; i < img.GetPitch(); ++i)
            img.GetScanLine(y)[i] = static_cast<BYTE>(y * 3 + i);

    std::vector<unsigned char> out(7, 1);
    // A row count of 0 or above the height exports every row, and a byte count of 0 means the 81
    // bytes that hold pixels; the 7-byte vector is resized to fit.
    for (unsigned rows : {0u, 1016u, 5000u}) {
        ASSERT_TRUE(img.ExtractValidBytes(out, 0, rows));
        ASSERT_EQ(out.size(), 81u * 1016u);
        for (unsigned y = 0; y < 1016; ++y)
            ASSERT_EQ(memcmp(&out[y * 81], img.GetScanLine(y), 81), 0) << y;
    }
    // 4 bytes from each of 2 rows: row 0 gives 0 to 3, row 1 gives 3 to 6.
    ASSERT_TRUE(img.ExtractValidBytes(out, 4, 2));
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1, 2, 3, 3, 4, 5, 6}));

    ASSERT_TRUE(img.Create(656, 2, 1));
    ASSERT_TRUE(img.ExtractValidBytes(out, 0, 0));
    // 656 one-bit pixels fill 82 bytes.
    EXPECT_EQ(out.size(), 82u * 2u);

    // A row longer than the pitch is refused and out kept.
    const std::vector<unsigned char> kept = out;
    EXPECT_FALSE(img.ExtractValidBytes(out, img.GetPitch() + 1, 0));
    EXPECT_EQ(out, kept);
}

TEST(XImageStatics, BytePerLine)
{
    // Pitch is the row's bytes rounded up to a multiple of 4: 648 bits are 81 bytes, rounded to
    // 84; 656 RGB pixels are 1968 bytes, already a multiple; 5 grey pixels round to 8.
    EXPECT_EQ(xImage::BytePerLine(648, 1), 84u);
    EXPECT_EQ(xImage::BytePerLine(656, 24), 1968u);
    EXPECT_EQ(xImage::BytePerLine(5, 8), 8u);
    EXPECT_EQ(xImage::BytePerLine(0, 8), 0u);
}

}  // namespace
