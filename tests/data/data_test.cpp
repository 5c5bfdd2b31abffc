// The data files the build makes for the models' folders: the ICC profile
// pair and the mask bitmaps, checked on a copy in a temporary folder.
#include "image_helpers.h"
#include "job_helpers.h"

#include "Image/ximage.h"
#include "Render/Render470RW.h"
#include "Render/Render6900.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kProfiles = {"sRGB.icc", "cms.icc"};
const std::vector<std::string> kBlackMasks = {"kValid.bmp", "kValidR.bmp"};
const std::vector<std::string> kEraseMasks = {"erasing_black.bmp", "erasing_white.bmp", "erasing_ISO.bmp",
                                              "erasing_AFNOR.bmp", "erasing_Magnetic.bmp"};

std::vector<std::string> FilesOf(int model)
{
    std::vector<std::string> files = kProfiles;
    if (model != 471) files.insert(files.end(), kBlackMasks.begin(), kBlackMasks.end());
    if (model == 471 || model == 6900) files.insert(files.end(), kEraseMasks.begin(), kEraseMasks.end());
    return files;
}

class DataFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.CopyGeneratedData()) << "the build made no data tree"; }
    std::string File(int model, const std::string& name) const { return root.File(model, name); }
    kvtest::TempConfigRoot root;
};

// ---------------------------------------------------------------------------
// Files.

TEST_F(DataFiles, EveryFolderHoldsItsFilesAndNoCustomMask)
{
    for (int model : {470, 471, 580, 6900}) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root.Folder(model)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = FilesOf(model);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << model;
    }
}

// Every folder carries the same profile pair.
TEST_F(DataFiles, ProfilesAreTheSameInEveryFolder)
{
    for (const std::string& name : kProfiles)
        for (int model : {471, 580, 6900}) EXPECT_EQ(ReadAll(File(model, name)), ReadAll(File(470, name))) << name;
}

// ---------------------------------------------------------------------------
// Profiles.

class Profiles : public DataFiles {
protected:
    void SetUp() override
    {
        DataFiles::SetUp();
        srgb = cmsOpenProfileFromFile(File(470, "sRGB.icc").c_str(), "r");
        card = cmsOpenProfileFromFile(File(470, "cms.icc").c_str(), "r");
        ASSERT_NE(srgb, nullptr);
        ASSERT_NE(card, nullptr);
        // The filter's transform: B, G, R bytes on both sides, perceptual.
        page = cmsCreateTransform(srgb, TYPE_BGR_8, card, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(page, nullptr);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        sourceLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        printedLab = cmsCreateTransform(card, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsCloseProfile(lab);
        ASSERT_NE(sourceLab, nullptr);
        ASSERT_NE(printedLab, nullptr);
    }
    void TearDown() override
    {
        for (cmsHTRANSFORM t : {page, sourceLab, printedLab})
            if (t) cmsDeleteTransform(t);
        for (cmsHPROFILE p : {srgb, card})
            if (p) cmsCloseProfile(p);
    }

    struct Rgb {
        int r, g, b;
        bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    };

    // A page pixel through the filter's correction.
    Rgb Correct(Rgb in) const
    {
        BYTE bgr[3] = {BYTE(in.b), BYTE(in.g), BYTE(in.r)}, out[3];
        cmsDoTransform(page, bgr, out, 1);
        return {out[2], out[1], out[0]};
    }

    // Colour difference between a page colour and the card's print of its
    // correction, as the card profile itself describes the print.
    double PrintError(Rgb in) const
    {
        const Rgb dev = Correct(in);
        BYTE a[3] = {BYTE(in.r), BYTE(in.g), BYTE(in.b)}, d[3] = {BYTE(dev.r), BYTE(dev.g), BYTE(dev.b)};
        cmsCIELab want, got;
        cmsDoTransform(sourceLab, a, &want, 1);
        cmsDoTransform(printedLab, d, &got, 1);
        return cmsDeltaE(&want, &got);
    }

    cmsHPROFILE srgb = nullptr, card = nullptr;
    cmsHTRANSFORM page = nullptr, sourceLab = nullptr, printedLab = nullptr;
};

TEST_F(Profiles, DescribeAnRgbPageAndADyeSublimationPrinter)
{
    EXPECT_EQ(cmsGetColorSpace(srgb), cmsSigRgbData);
    EXPECT_EQ(cmsGetDeviceClass(card), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(card), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(card), cmsSigLabData);
    EXPECT_TRUE(cmsIsIntentSupported(card, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT));
    const auto* technology = static_cast<const cmsTechnologySignature*>(cmsReadTag(card, cmsSigTechnologyTag));
    ASSERT_NE(technology, nullptr);
    EXPECT_EQ(*technology, cmsSigDyeSublimationPrinter);
}

// White stays white and pure black stays pure black, so that the black
// panel still takes the page's black after the correction.
TEST_F(Profiles, WhiteAndBlackComeOutExactly)
{
    EXPECT_EQ(Correct({255, 255, 255}), (Rgb{255, 255, 255}));
    EXPECT_EQ(Correct({0, 0, 0}), (Rgb{0, 0, 0}));
}

// The transform is real: nearly every colour changes.
TEST_F(Profiles, TransformIsNoIdentity)
{
    int changed = 0, total = 0;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                ++total;
                if (!(Correct({r, g, b}) == Rgb{r, g, b})) ++changed;
            }
    EXPECT_GT(changed, total * 95 / 100);
}

// Greys stay neutral and in order, and the middle tones come out lighter:
// the dyes spread and darken them on the card.
TEST_F(Profiles, GreysStayNeutralAndInOrder)
{
    int previous = -1;
    for (int v = 0; v < 256; ++v) {
        const Rgb out = Correct({v, v, v});
        EXPECT_LE(std::max({out.r, out.g, out.b}) - std::min({out.r, out.g, out.b}), 1) << v;
        EXPECT_GE(out.g, previous) << v;
        previous = out.g;
    }
    EXPECT_GT(Correct({128, 128, 128}).g, 150);
}

// The most saturated page colours map into the dyes' gamut and keep their
// family: the strongest channel is one the colour had full, the weakest one
// it had empty.
TEST_F(Profiles, PrimariesKeepTheirFamily)
{
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    for (const Rgb& c : colours) {
        const Rgb out = Correct(c);
        const int in[3] = {c.r, c.g, c.b}, got[3] = {out.r, out.g, out.b};
        const int strongest = int(std::max_element(got, got + 3) - got);
        const int weakest = int(std::min_element(got, got + 3) - got);
        EXPECT_EQ(in[strongest], 255) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(in[weakest], 0) << c.r << "," << c.g << "," << c.b;
        EXPECT_FALSE(out == c) << c.r << "," << c.g << "," << c.b;
    }
}

// Colours the dyes can print come out close to the page's colour.
TEST_F(Profiles, PrintableColoursPrintClose)
{
    const Rgb colours[] = {{200, 150, 120}, {128, 128, 128}, {192, 192, 192}, {150, 170, 140},
                           {120, 140, 170}, {230, 210, 200}};
    for (const Rgb& c : colours) EXPECT_LT(PrintError(c), 3.0) << c.r << "," << c.g << "," << c.b;
}

// No jumps: a step of one in any channel moves the result by a few levels
// at most.
TEST_F(Profiles, NeighbouringColoursStayNeighbours)
{
    int worst = 0;
    for (int r = 0; r < 255; r += 7)
        for (int g = 0; g < 255; g += 7)
            for (int b = 0; b < 255; b += 7) {
                const Rgb a = Correct({r, g, b});
                for (const Rgb& n : {Rgb{r + 1, g, b}, Rgb{r, g + 1, b}, Rgb{r, g, b + 1}}) {
                    const Rgb o = Correct(n);
                    worst = std::max({worst, std::abs(o.r - a.r), std::abs(o.g - a.g), std::abs(o.b - a.b)});
                }
            }
    EXPECT_LE(worst, 8);
}

// ---------------------------------------------------------------------------
// Masks.

// An ID-1 card (85.60 x 53.98 mm) centred on the 1016 x 648 picture at 300 dpi.
constexpr double kDotsPerMm = 300.0 / 25.4;
constexpr double kLeft = (1016 - 85.60 * kDotsPerMm) / 2;
constexpr double kTop = (648 - 53.98 * kDotsPerMm) / 2;

// Millimetres from the card's left and top edge of a dot's centre.
double MmX(int u) { return (u + 0.5 - kLeft) / kDotsPerMm; }
double MmY(int v) { return (v + 0.5 - kTop) / kDotsPerMm; }

// A mask file as drawn: u from the left, v from the top of the picture.
class Picture {
public:
    explicit Picture(const std::string& path) { loaded = image.Load(path.c_str()); }

    bool Black(int u, int v) const
    {
        const BYTE* row = image.GetScanLine(647 - v);  // the file keeps the bottom row first
        return (row[u >> 3] & (0x80 >> (u & 7))) == 0;
    }

    // The bounding box and count of the dots of one colour.
    struct Area {
        int left = 1016, top = 648, right = -1, bottom = -1;
        long count = 0;
        bool Rectangle() const { return count == long(right - left + 1) * (bottom - top + 1); }
    };
    Area Of(bool black) const
    {
        Area a;
        for (int v = 0; v < 648; ++v)
            for (int u = 0; u < 1016; ++u)
                if (Black(u, v) == black) {
                    a.left = std::min(a.left, u);
                    a.right = std::max(a.right, u);
                    a.top = std::min(a.top, v);
                    a.bottom = std::max(a.bottom, v);
                    ++a.count;
                }
        return a;
    }

    bool loaded;
    xImage image;
};

// 1-bit, 1016 x 648, black first in the palette, as the settings tool writes them.
TEST_F(DataFiles, MasksAreOneBitLandscapeCards)
{
    for (int model : {470, 471, 580, 6900})
        for (const std::string& name : FilesOf(model)) {
            if (name.find(".bmp") == std::string::npos) continue;
            Picture p(File(model, name));
            ASSERT_TRUE(p.loaded) << model << " " << name;
            EXPECT_EQ(p.image.GetWidth(), 1016u) << name;
            EXPECT_EQ(p.image.GetHeight(), 648u) << name;
            EXPECT_EQ(p.image.GetBpp(), 1u) << name;
            EXPECT_EQ(p.image.GetColorType(), FIC_MINISBLACK) << name;
        }
}

TEST_F(DataFiles, BlackMasksLetTheWholeCardPrintBlack)
{
    for (int model : {470, 580, 6900})
        for (const std::string& name : kBlackMasks) EXPECT_EQ(Picture(File(model, name)).Of(false).count, 0) << name;
}

TEST_F(DataFiles, G470rwErasesTheWholeCardOrNothing)
{
    EXPECT_EQ(Picture(File(471, "erasing_black.bmp")).Of(false).count, 0);
    EXPECT_EQ(Picture(File(471, "erasing_white.bmp")).Of(true).count, 0);
    EXPECT_EQ(Picture(File(6900, "erasing_white.bmp")).Of(true).count, 0);
}

// The chip masks keep a rectangle around the ISO 7816-2 contact field (or
// the same field at the higher AFNOR position) unerased, with a margin of
// 1 to 4 mm; the rest of the card is erased.
TEST_F(DataFiles, ChipMasksKeepTheContactsFree)
{
    struct {
        const char* file;
        double top;  // upper edge of the contact field, mm
    } const chips[] = {{"erasing_ISO.bmp", 19.23}, {"erasing_AFNOR.bmp", 8.23}};
    for (const auto& c : chips) {
        const Picture::Area kept = Picture(File(471, c.file)).Of(false);
        EXPECT_TRUE(kept.Rectangle()) << c.file;
        const double bottom = c.top + 9.32;
        EXPECT_LE(MmX(kept.left), 10.25 - 1) << c.file;
        EXPECT_GE(MmX(kept.left), 10.25 - 4) << c.file;
        EXPECT_GE(MmX(kept.right), 19.87 + 1) << c.file;
        EXPECT_LE(MmX(kept.right), 19.87 + 4) << c.file;
        EXPECT_LE(MmY(kept.top), c.top - 1) << c.file;
        EXPECT_GE(MmY(kept.top), c.top - 4) << c.file;
        EXPECT_GE(MmY(kept.bottom), bottom + 1) << c.file;
        EXPECT_LE(MmY(kept.bottom), bottom + 4) << c.file;
    }
}

// The stripe mask keeps the band of the magnetic stripe along the top edge
// (down to 15.82 mm, and a margin of up to 2 mm) unerased, across the card.
TEST_F(DataFiles, StripeMaskKeepsTheStripeFree)
{
    const Picture::Area kept = Picture(File(471, "erasing_Magnetic.bmp")).Of(false);
    EXPECT_TRUE(kept.Rectangle());
    EXPECT_EQ(kept.left, 0);
    EXPECT_EQ(kept.right, 1015);
    EXPECT_EQ(kept.top, 0);
    EXPECT_GE(MmY(kept.bottom), 15.82);
    EXPECT_LE(MmY(kept.bottom), 15.82 + 2);
}

// On the hybrid card only the rewritable band (12 to 42 mm from the top,
// across the card) is erased, so the colour page keeps everything else;
// the chip and stripe masks keep the same areas free as on the G470RW,
// inside that band.
TEST_F(DataFiles, HybridMasksEraseOnlyTheRewritableBand)
{
    const Picture band(File(6900, "erasing_black.bmp"));
    const Picture::Area erased = band.Of(true);
    EXPECT_TRUE(erased.Rectangle());
    EXPECT_EQ(erased.left, 0);
    EXPECT_EQ(erased.right, 1015);
    EXPECT_NEAR(MmY(erased.top), 12.0, 0.1);
    EXPECT_NEAR(MmY(erased.bottom), 42.0, 0.1);

    for (const char* name : {"erasing_ISO.bmp", "erasing_AFNOR.bmp", "erasing_Magnetic.bmp"}) {
        const Picture hybrid(File(6900, name)), whole(File(471, name));
        long differs = 0, kept = 0;
        for (int v = 0; v < 648; ++v)
            for (int u = 0; u < 1016; ++u) {
                const bool want = band.Black(u, v) && whole.Black(u, v);
                if (hybrid.Black(u, v) != want) ++differs;
                if (band.Black(u, v) && !whole.Black(u, v)) ++kept;
            }
        EXPECT_EQ(differs, 0) << name;
        EXPECT_GT(kept, 1000) << name << ": its free area should reach into the band";
    }
}

// ---------------------------------------------------------------------------
// The masks on the printed page: a landscape card design turned by the page
// preparation, and the mask fitted as the filter fits erase masks.

// A landscape raster page, white, with 5 x 5 markers of their own colour
// at points of the card (mm from its left and top edge).
struct Marker {
    double x, y;
    BYTE r, g, b;
    bool erased;  // what the mask should do there
};

void DesignPage(xImage& page, unsigned w, unsigned h, double top, const std::vector<Marker>& markers)
{
    ASSERT_TRUE(page.Create(w, h, 24));
    FillImage(page, [](unsigned, unsigned, unsigned) { return 255; });
    for (const Marker& m : markers) {
        const int u = int(kLeft + m.x * kDotsPerMm), v = int(top + m.y * kDotsPerMm);
        for (int dv = -2; dv <= 2; ++dv)
            for (int du = -2; du <= 2; ++du) {
                BYTE* p = Px(page, u + du, v + dv);  // raster order: R, G, B
                p[0] = m.r;
                p[1] = m.g;
                p[2] = m.b;
            }
    }
}

// The centre of a marker on the prepared page (B, G, R order now).
bool FindMarker(xImage& page, const Marker& m, unsigned& x, unsigned& y)
{
    long sx = 0, sy = 0, n = 0;
    for (unsigned yy = 0; yy < page.GetHeight(); ++yy)
        for (unsigned xx = 0; xx < page.GetWidth(); ++xx) {
            const BYTE* p = Px(page, xx, yy);
            if (p[0] == m.b && p[1] == m.g && p[2] == m.r) sx += xx, sy += yy, ++n;
        }
    if (n != 25) return false;
    x = unsigned(sx / n);
    y = unsigned(sy / n);
    return true;
}

// G470RW: the mask is loaded, turned by 90 degrees, flipped into the page's
// row order, and a black-first palette inverted, so a 1 bit erases.
TEST_F(DataFiles, G470rwMasksFitTheTurnedDesign)
{
    struct {
        const char* file;
        std::vector<Marker> markers;
    } const cases[] = {
        {"erasing_ISO.bmp",
         {{15.06, 23.89, 10, 20, 30, false}, {42.8, 26.99, 40, 50, 60, true}, {80.0, 50.0, 70, 80, 90, true}}},
        {"erasing_Magnetic.bmp",
         {{42.8, 8.0, 10, 20, 30, false}, {42.8, 30.0, 40, 50, 60, true}, {5.0, 50.0, 70, 80, 90, true}}},
    };
    for (const auto& c : cases) {
        kvtest::TestJob job(471, "CMS=0");
        job.Page(1, 1016, 648);
        xImage page;
        DesignPage(page, 1016, 648, kTop, c.markers);
        Render470RW(job.info).RenderPage(&page);
        ASSERT_EQ(page.GetWidth(), 648u);

        xImage mask;
        ASSERT_TRUE(mask.Load(File(471, c.file).c_str()));
        ASSERT_TRUE(mask.Rotate(90.0));
        ASSERT_TRUE(mask.FlipVertical());
        ASSERT_EQ(mask.GetColorType(), FIC_MINISBLACK);
        ASSERT_TRUE(mask.Invert());
        ASSERT_EQ(mask.GetWidth(), 648u);
        ASSERT_EQ(mask.GetHeight(), 1016u);
        for (const Marker& m : c.markers) {
            unsigned x, y;
            ASSERT_TRUE(FindMarker(page, m, x, y)) << c.file << " " << m.x << "," << m.y;
            const bool erased = (mask.GetScanLine(int(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
            EXPECT_EQ(erased, m.erased) << c.file << " " << m.x << "," << m.y;
        }
    }
}

// DA6900: the mask is made 8-bit grey, turned, flipped and stretched to the
// colour page; black (0) marks where the colour is cleared. The page's card
// (656 dots high) lies 9 dots below the top.
TEST_F(DataFiles, HybridMasksFitTheTurnedDesign)
{
    struct {
        const char* file;
        std::vector<Marker> markers;
    } const cases[] = {
        {"erasing_black.bmp",
         {{60.0, 27.0, 10, 20, 30, true}, {60.0, 6.0, 40, 50, 60, false}, {60.0, 48.0, 70, 80, 90, false}}},
        {"erasing_ISO.bmp",
         {{15.06, 23.89, 10, 20, 30, false}, {60.0, 27.0, 40, 50, 60, true}, {15.0, 48.0, 70, 80, 90, false}}},
        {"erasing_Magnetic.bmp",
         {{42.8, 14.0, 10, 20, 30, false}, {42.8, 30.0, 40, 50, 60, true}, {42.8, 5.0, 70, 80, 90, false}}},
    };
    const double top = (656 - 53.98 * kDotsPerMm) / 2;
    for (const auto& c : cases) {
        kvtest::TestJob job(6900, "CMS=0");
        job.Page(1, 1016, 656);
        xImage page;
        DesignPage(page, 1016, 656, top, c.markers);
        Render6900(job.info).RenderPage(&page);
        ASSERT_EQ(page.GetWidth(), 656u);

        xImage mask;
        ASSERT_TRUE(mask.Load(File(6900, c.file).c_str()));
        ASSERT_TRUE(mask.ToGray());
        ASSERT_TRUE(mask.Rotate(90.0));
        ASSERT_TRUE(mask.FlipVertical());
        ASSERT_TRUE(mask.Resample(656, 1016, FILTER_BOX));
        ASSERT_EQ(mask.GetColorType(), FIC_MINISBLACK);
        for (const Marker& m : c.markers) {
            unsigned x, y;
            ASSERT_TRUE(FindMarker(page, m, x, y)) << c.file << " " << m.x << "," << m.y;
            EXPECT_EQ(Px(mask, x, y)[0] == 0, m.erased) << c.file << " " << m.x << "," << m.y;
        }
    }
}

}  // namespace
