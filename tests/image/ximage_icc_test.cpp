// The ICC colour transform of a page through Little CMS.
#include "image_helpers.h"

#include "Log/ILogManager.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

namespace {

class ColorTransformTest : public testing::Test {
protected:
    void SetUp() override
    {
        srgb = dir.File("sRGB.icc");
        rotated = dir.File("rotated.icc");
        grey = dir.File("grey.icc");
        garbage = dir.File("garbage.icc");
        missing = dir.File("missing.icc");

        cmsHPROFILE p = cmsCreate_sRGBProfile();
        ASSERT_TRUE(cmsSaveProfileToFile(p, srgb.c_str()));
        cmsCloseProfile(p);

        // sRGB with its primaries turned round: its red channel carries
        // sRGB green, its green sRGB blue and its blue sRGB red.
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        cmsCIExyYTRIPLE primaries = {{0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}, {0.6400, 0.3300, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        p = cmsCreateRGBProfile(&white, &primaries, curves);
        ASSERT_TRUE(cmsSaveProfileToFile(p, rotated.c_str()));
        cmsCloseProfile(p);

        p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        ASSERT_TRUE(cmsSaveProfileToFile(p, grey.c_str()));
        cmsCloseProfile(p);
        cmsFreeToneCurve(gamma);

        FILE* f = fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("this is not a colour profile, just some text long enough to be read", f);
        fclose(f);
    }

    // A 5 x 3 page (rows padded) with pure red (B, G, R = 0, 0, 255) in
    // row 0, pure blue in row 1 and a grey ramp in row 2.
    void MakePage(xImage& page)
    {
        ASSERT_TRUE(page.Create(5, 3, 24));
        FillImage(page, [](unsigned x, unsigned y, unsigned c) -> int {
            if (y == 0) return c == 2 ? 255 : 0;
            if (y == 1) return c == 0 ? 255 : 0;
            return 40 * x + 20;
        });
    }

    TempDir dir;
    std::string srgb, rotated, grey, garbage, missing;
};

TEST_F(ColorTransformTest, SameProfileKeepsThePixels)
{
    xImage page, before;
    MakePage(page);
    ASSERT_TRUE(page.CopyTo(&before, true));
    ASSERT_TRUE(page.ColorTransform(srgb.c_str(), srgb.c_str()));
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
            for (unsigned c = 0; c < 3; ++c)
                EXPECT_NEAR(Px(page, x, y)[c], Px(before, x, y)[c], 1) << x << "," << y << "," << c;
}

TEST_F(ColorTransformTest, PixelsAreBlueGreenRedInMemory)
{
    xImage page;
    MakePage(page);
    ASSERT_TRUE(page.ColorTransform(srgb.c_str(), rotated.c_str()));
    for (unsigned x = 0; x < 5; ++x) {
        // sRGB red is the rotated profile's blue channel, stored first.
        EXPECT_GE(Px(page, x, 0)[0], 250);
        EXPECT_LE(Px(page, x, 0)[1], 5);
        EXPECT_LE(Px(page, x, 0)[2], 5);
        // sRGB blue is its green channel.
        EXPECT_LE(Px(page, x, 1)[0], 5);
        EXPECT_GE(Px(page, x, 1)[1], 250);
        EXPECT_LE(Px(page, x, 1)[2], 5);
    }
}

TEST_F(ColorTransformTest, FailuresLeaveThePageAsItWas)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {missing.c_str(), srgb.c_str()},  {srgb.c_str(), missing.c_str()},
        {garbage.c_str(), srgb.c_str()},  {srgb.c_str(), grey.c_str()},
        {nullptr, srgb.c_str()},          {srgb.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.in ? c.in : "null") << " -> " << (c.out ? c.out : "null"));
        xImage page, before;
        MakePage(page);
        ASSERT_TRUE(page.CopyTo(&before, true));
        EXPECT_FALSE(page.ColorTransform(c.in, c.out));
        EXPECT_EQ(memcmp(page.GetBits(), before.GetBits(), before.GetDataSize()), 0);
    }
    xImage grey8;
    ASSERT_TRUE(grey8.Create(4, 4, 8));
    EXPECT_FALSE(grey8.ColorTransform(srgb.c_str(), srgb.c_str()));
}

// The transform of one profile pair serves the pages after it only while
// both files stay as they were: a replaced profile takes effect at the next
// page, a removed one fails it.
TEST_F(ColorTransformTest, ProfilesChangedBetweenPagesTakeEffect)
{
    xImage first, second, plain;
    MakePage(first);
    MakePage(second);
    MakePage(plain);
    ASSERT_TRUE(first.ColorTransform(srgb.c_str(), rotated.c_str()));
    ASSERT_TRUE(second.ColorTransform(srgb.c_str(), rotated.c_str()));
    EXPECT_EQ(memcmp(first.GetBits(), second.GetBits(), first.GetDataSize()), 0);

    // The output profile is now sRGB itself.
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(p, rotated.c_str()));
    cmsCloseProfile(p);
    xImage third;
    MakePage(third);
    ASSERT_TRUE(third.ColorTransform(srgb.c_str(), rotated.c_str()));
    ASSERT_TRUE(plain.ColorTransform(srgb.c_str(), srgb.c_str()));
    EXPECT_EQ(memcmp(third.GetBits(), plain.GetBits(), plain.GetDataSize()), 0);

    ASSERT_EQ(remove(rotated.c_str()), 0);
    xImage fourth, before;
    MakePage(fourth);
    ASSERT_TRUE(fourth.CopyTo(&before, true));
    EXPECT_FALSE(fourth.ColorTransform(srgb.c_str(), rotated.c_str()));
    EXPECT_EQ(memcmp(fourth.GetBits(), before.GetBits(), before.GetDataSize()), 0);
}

// The failures name the profile that could not be opened, at error level.
TEST_F(ColorTransformTest, FailuresAreLoggedWithThePath)
{
    ILogManager* log = ILogManager::getInstance();
    const std::string folder = dir.File("log/");
    ASSERT_TRUE(log->setLoggerPath(0, folder.c_str()));
    ASSERT_TRUE(log->setLoggerName(0, "cp"));
    ASSERT_TRUE(log->start());

    xImage page;
    MakePage(page);
    EXPECT_FALSE(page.ColorTransform(missing.c_str(), srgb.c_str()));
    EXPECT_FALSE(page.ColorTransform(srgb.c_str(), garbage.c_str()));
    EXPECT_FALSE(page.ColorTransform(srgb.c_str(), grey.c_str()));
    xImage grey8;
    ASSERT_TRUE(grey8.Create(4, 4, 8));
    EXPECT_FALSE(grey8.ColorTransform(missing.c_str(), missing.c_str()));
    EXPECT_TRUE(page.ConvertRgbAndBgr());
    EXPECT_FALSE(grey8.ConvertRgbAndBgr());
    log->stop();

    const std::string text = ReadAll(folder + "cp.log");
    EXPECT_EQ(Count(text, "LOG_ERROR OpenProfileFromFile " + missing + " failed"), 1u) << text;
    EXPECT_EQ(Count(text, "LOG_ERROR OpenProfileFromFile " + garbage + " failed"), 1u) << text;
    EXPECT_EQ(Count(text, "OpenProfileFromFile " + srgb), 0u) << text;
    EXPECT_EQ(Count(text, "LOG_ERROR cmsCreateTransform failed"), 1u) << text;
    EXPECT_EQ(Count(text, "LOG_DEBUG ConvertRgbAndBgr height: 3, width: 5"), 1u) << text;
}

}  // namespace
