// Pixel memory of 4 GiB and more: GetDataSize() keeps its 32-bit product,
// and the buffer sizes and walk bounds inside the image class do not wrap.
#include "image_helpers.h"

#include "Ribbon/RbnType.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

class xImageTestPeer {
public:
    static size_t DataBytes(unsigned pitch, unsigned height) { return xImage::DataBytes(pitch, height); }
    static size_t DataBytes(const xImage& img) { return img.DataBytes(); }
};

namespace {

constexpr uint64_t kGiB = 1ULL << 30;

// Products at and past 2^32, where a 32-bit product wraps to a small size
// (a 65536 x 65536 8-bit mask: 0).
TEST(XImageSize, PixelBytesDoNotWrapAtFourGiB)
{
    struct Case {
        unsigned pitch;
        unsigned height;
        uint64_t bytes;
    } cases[] = {
        {65536, 65535, 4 * kGiB - 65536},
        {65536, 65536, 4 * kGiB},
        {65536, 65537, 4 * kGiB + 65536},
        {4, 1u << 30, 4 * kGiB},
        {196608, 65536, 12 * kGiB},  // a 65536 x 65536 RGB page
        {UINT_MAX, UINT_MAX, uint64_t(UINT_MAX) * UINT_MAX},
        {0, UINT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " x " + std::to_string(c.height));
        EXPECT_EQ(xImageTestPeer::DataBytes(c.pitch, c.height), c.bytes);
    }
}

// Below 4 GiB both sizes agree with the bitmap's own pitch and height.
TEST(XImageSize, SmallImagesAgreeWithGetDataSize)
{
    for (unsigned bpp : {1u, 8u, 24u}) {
        xImage img;
        ASSERT_TRUE(img.Create(13, 7, bpp));
        EXPECT_EQ(img.GetDataSize(), img.GetPitch() * 7u);
        EXPECT_EQ(xImageTestPeer::DataBytes(img), size_t(img.GetDataSize()));
    }
    xImage empty;
    EXPECT_EQ(xImageTestPeer::DataBytes(empty), 0u);
}

// The whole-size proof: a 65536 x 65536 8-bit image, whose 32-bit size is 0.
// It needs about 8 GiB of memory and a minute or more, so it runs only on
// request: --gtest_also_run_disabled_tests --gtest_filter=*FourGiB*
TEST(XImageSize, DISABLED_FourGiBImageIsCopiedSplitAndShifted)
{
    xImage page;
    ASSERT_TRUE(page.Create(65536, 65536, 8));
    ASSERT_EQ(page.GetDataSize(), 0u);
    ASSERT_EQ(xImageTestPeer::DataBytes(page), 4 * kGiB);
    // A new 8-bit image is all black (0); make it white but for the last pixel.
    BYTE* last = Px(page, 65535, 65535);
    for (unsigned y = 0; y < 65536; ++y) memset(page.GetScanLine(static_cast<int>(y)), 255, 65536);
    *last = 0;

    {
        xImage copy;
        ASSERT_TRUE(page.CopyTo(&copy, true));
        EXPECT_EQ(*Px(copy, 65535, 65535), 0);
        EXPECT_EQ(*Px(copy, 0, 0), 255);
    }
    {
        xImage k;
        ASSERT_TRUE(page.ExtractBlack(nullptr, &k));
        EXPECT_EQ(*Px(k, 65535, 65535), 255);
        EXPECT_FALSE(RbnType::IsWhite(&k));
        EXPECT_EQ(*last, 255);  // the black pixel moved into the plane
    }
    *Px(page, 0, 65535) = 0;
    ASSERT_TRUE(page.Offset(1, 0));
    EXPECT_EQ(*Px(page, 1, 65535), 0);
    EXPECT_EQ(*Px(page, 0, 65535), 255);
}

}  // namespace
