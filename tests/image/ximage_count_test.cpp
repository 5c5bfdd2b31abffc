// The live count of images initialises the image library with the first
// image and releases it after the last. The two library calls are wrapped
// at link time to count them.
#include "Image/ximage.h"

#include <gtest/gtest.h>

namespace {
int g_inits = 0;
int g_deinits = 0;
}  // namespace

extern "C" {
void __real_FreeImage_Initialise(BOOL loadLocalPluginsOnly);
void __real_FreeImage_DeInitialise();

void __wrap_FreeImage_Initialise(BOOL loadLocalPluginsOnly)
{
    ++g_inits;
    __real_FreeImage_Initialise(loadLocalPluginsOnly);
}

void __wrap_FreeImage_DeInitialise()
{
    ++g_deinits;
    __real_FreeImage_DeInitialise();
}
}

namespace {

TEST(XImageCount, OneAfterTheOtherInitialisesTwice)
{
    ASSERT_EQ(xImage::s_objCount, 0);
    g_inits = g_deinits = 0;
    {
        xImage a;
        EXPECT_EQ(xImage::s_objCount, 1);
        EXPECT_EQ(g_inits, 1);
    }
    EXPECT_EQ(g_deinits, 1);
    {
        unsigned char px[4] = {1, 2, 3, 4};
        xImage b(px, 4, 4, 1, 8);
        EXPECT_FALSE(b.IsEmpty());
    }
    EXPECT_EQ(g_inits, 2);
    EXPECT_EQ(g_deinits, 2);
    EXPECT_EQ(xImage::s_objCount, 0);
}

TEST(XImageCount, NestedImagesInitialiseOnce)
{
    g_inits = g_deinits = 0;
    {
        xImage outer;
        ASSERT_TRUE(outer.Create(12, 9, 8));
        {
            xImage inner(nullptr, 0, 0, 0, 24);
            EXPECT_EQ(xImage::s_objCount, 2);
        }
        EXPECT_EQ(g_deinits, 0);
        // Operations that make images of their own take part in the count.
        ASSERT_TRUE(outer.EnlargeWhite(1, 255));
        ASSERT_TRUE(outer.GaussianBlur(1.0f));
        EXPECT_EQ(xImage::s_objCount, 1);
        EXPECT_EQ(g_inits, 1);
        EXPECT_EQ(g_deinits, 0);
        // The library still works for the living image.
        ASSERT_TRUE(outer.Rotate(90));
        EXPECT_EQ(outer.GetWidth(), 9u);
    }
    EXPECT_EQ(g_inits, 1);
    EXPECT_EQ(g_deinits, 1);
}

}  // namespace
