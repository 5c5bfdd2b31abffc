// The rewritable ribbon objects of the G470RW and the DA6900: the packed
// image and erase rows as the emulated printer receives them, built from
// pages of the test's own and masks written into a temporary data folder.
// While a link is up, standard output is the printer's data: checks come
// after finish().
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Ribbon/RbnRW.h"
#include "image_helpers.h"
#include "job_helpers.h"
#include "kvemu.h"
#include "log_capture.h"
#include "stdout_capture.h"

namespace {

const int G470RW = kvemu::MODEL_G470RW;
const int DA6900 = kvemu::MODEL_DA6900;
const int ROWS = 1016;

int PanelWidth(int model)
{
    return model == DA6900 ? 656 : 648;
}

size_t PanelBytes(int model)
{
    return size_t(PanelWidth(model) / 8) * ROWS;
}

// A picture as drawn: x from the left, y from the top; grey 0 is black.
struct Drawing {
    Drawing(int w_, int h_, uint8_t fill = 255) : w(w_), h(h_), grey(size_t(w_) * h_, fill) {}
    uint8_t At(int x, int y) const { return grey[size_t(y) * w + x]; }
    // Paints [x0, x1) x [y0, y1).
    Drawing& Rect(int x0, int y0, int x1, int y1, uint8_t g = 0)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) grey[size_t(y) * w + x] = g;
        return *this;
    }
    int w, h;
    std::vector<uint8_t> grey;
};

// A 1-bit BMP of the drawing (grey below 128 is black); blackFirst: palette
// entry 0 black and entry 1 white, else the other way round.
bool Save1(const std::string& path, const Drawing& d, bool blackFirst)
{
    const int rowBytes = (d.w + 7) / 8;
    std::vector<uint8_t> rows(size_t(rowBytes) * d.h, 0);
    for (int r = 0; r < d.h; ++r)
        for (int x = 0; x < d.w; ++x)
            if ((d.At(x, d.h - 1 - r) < 128) != blackFirst)
                rows[size_t(r) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return WriteBmp1(path, d.w, d.h, rows, blackFirst ? 0 : 255, blackFirst ? 255 : 0);
}

// An 8-, 24- or 32-bit BMP of the drawing; reversed: an 8-bit file whose
// palette runs from white to black.
bool SaveDeep(const std::string& path, const Drawing& d, int bpp, bool reversed = false)
{
    const int bytes = bpp / 8;
    std::vector<uint8_t> rows;
    for (int r = 0; r < d.h; ++r) {
        for (int x = 0; x < d.w; ++x) {
            const uint8_t g = d.At(x, d.h - 1 - r);
            if (bpp == 8) {
                rows.push_back(reversed ? uint8_t(255 - g) : g);
            } else {
                for (int c = 0; c < 3; ++c) rows.push_back(g);
                if (bytes == 4) rows.push_back(255);
            }
        }
    }
    std::vector<uint8_t> palette;
    if (reversed)
        for (int i = 0; i < 256; ++i) palette.push_back(uint8_t(255 - i));
    return WriteBmp(path, d.w, d.h, bpp, rows, palette);
}

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Dots of one panel, row 0 = the card's top, 1 = a set bit.
using Bits = std::vector<uint8_t>;

Bits Unpack(const std::vector<uint8_t>& payload, int w)
{
    const size_t rowBytes = size_t(w) / 8;
    if (payload.size() != rowBytes * ROWS) return Bits();
    Bits bits(size_t(w) * ROWS, 0);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < w; ++x)
            bits[size_t(y) * w + x] = (payload[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    return bits;
}

// The panel with ones over [x0, x1) x [y0, y1).
Bits RectBits(int w, int x0, int y0, int x1, int y1)
{
    Bits bits(size_t(w) * ROWS, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) bits[size_t(y) * w + x] = 1;
    return bits;
}

Bits Union(Bits a, const Bits& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] |= b[i];
    return a;
}

// What a mask of the panel's size after the turn erases: a landscape
// drawing turned a quarter counter-clockwise, dots darker than grey 55.
Bits Fitted(const Drawing& d)
{
    const bool turn = d.w > d.h;
    const int w = turn ? d.h : d.w;
    Bits bits(size_t(w) * ROWS, 0);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < w; ++x)
            bits[size_t(y) * w + x] = (turn ? d.At(d.w - 1 - y, x) : d.At(x, y)) < 55;
    return bits;
}

::testing::AssertionResult SameBits(const Bits& got, const Bits& want, int w)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << "panel of " << got.size() << " dots, expected " << want.size();
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && wrong++ == 0) first = i;
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " dots differ, first at x " << first % w
                                         << " y " << first / w << ": got " << int(got[first]);
}

// Counts the set dots of a window [x0, x1) x [y0, y1).
size_t Ones(const Bits& bits, int w, int x0, int y0, int x1, int y1)
{
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += bits[size_t(y) * w + x];
    return n;
}

// A 24-bit page of one grey, top row first.
xImage* GreyPage(unsigned w, unsigned h, uint8_t grey)
{
    xImage* page = new xImage;
    if (page->Create(w, h, 24)) memset(page->GetBits(), grey, page->GetDataSize());
    return page;
}

void Dot(xImage* page, unsigned x, unsigned y, uint8_t grey)
{
    memset(Px(*page, x, y), grey, 3);
}

bool Has(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Position of a line in the log, or -1.
long IndexOf(const std::vector<std::string>& log, const std::string& line)
{
    auto it = std::find(log.begin(), log.end(), line);
    return it == log.end() ? -1 : long(it - log.begin());
}

class RwTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fflush(stdout);
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }

    std::string Mask(int model, const char* name = "erasing_custom.bmp") const
    {
        return root.File(model, name);
    }

    struct Side {
        bool ok = false;
        kvemu::Result sent;
        std::vector<uint8_t> imageRaw, eraseRaw;
        Bits image, erase;
        std::vector<std::string> log;
    };

    // Makes the model's ribbon object for the page, builds the side and
    // sends it to the emulated printer.
    Side Print(kvtest::TestJob& job, xImage* page, const kvemu::Script& script = kvemu::Script())
    {
        LogCapture capture;
        const int model = job.info.Printer();
        std::unique_ptr<RbnRW> rbn(model == DA6900 ? new RbnRW2(job.info, page)
                                                   : new RbnRW(job.info, page));
        rbn->SetJobInfo(job.info);
        rbn->CreatePage();
        Side s;
        {
            kvemu::InProcessLink link(script, model);
            s.ok = rbn->SendOnePage();
            s.sent = link.finish();
        }
        for (const kvemu::Command& c : s.sent.commands) {
            if (c.name == "RWIMAGE" || c.field("name") == "WrBitMap") s.imageRaw = c.payload;
            if (c.name == "RWERASE" || c.field("name") == "ErBitMap") s.eraseRaw = c.payload;
        }
        s.image = Unpack(s.imageRaw, PanelWidth(model));
        s.erase = Unpack(s.eraseRaw, PanelWidth(model));
        s.log = capture.Messages();
        return s;
    }

    Side PrintWhite(kvtest::TestJob& job, const kvemu::Script& script = kvemu::Script())
    {
        const unsigned w = unsigned(PanelWidth(job.info.Printer()));
        return Print(job, GreyPage(w, ROWS, 255), script);
    }

    kvtest::TempConfigRoot root;
};

TEST_F(RwTest, EveryPatternNamesItsMaskFile)
{
    const char* names[] = {"erasing_black.bmp",  "erasing_white.bmp",    "erasing_ISO.bmp",
                           "erasing_AFNOR.bmp",  "erasing_Magnetic.bmp", "erasing_custom.bmp",
                           "erasing_custom_r.bmp"};
    for (int e = 0; e < 7; ++e)
        EXPECT_EQ(RbnRW::GetEraseMask(static_cast<rw_erasing_e>(e)), names[e]) << e;
    EXPECT_EQ(RbnRW::GetEraseMask(static_cast<rw_erasing_e>(7)), "");
}

// The settings tool's landscape mask, with either palette order: the erase
// data marks exactly the black of the picture turned a quarter
// counter-clockwise, so the top-left corner lands bottom left.
TEST_F(RwTest, G470RWToolMaskMarksTheTurnedBlack)
{
    for (bool blackFirst : {true, false}) {
        SCOPED_TRACE(blackFirst ? "black then white" : "white then black");
        Drawing d(1016, 648);
        d.Rect(0, 0, 100, 40);
        ASSERT_TRUE(Save1(Mask(G470RW), d, blackFirst));
        kvtest::TestJob job(G470RW, "Erase=5");
        Side s = PrintWhite(job);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.eraseRaw.size(), 82296u);
        EXPECT_TRUE(SameBits(s.erase, RectBits(648, 0, 916, 40, 1016), 648));
        EXPECT_TRUE(Has(s.log, "EraseMask is " + Mask(G470RW)));
        EXPECT_EQ(Has(s.log, "EraseMask is FIC_MINISBLACK"), blackFirst);
        EXPECT_FALSE(Has(s.log, "Load EraseMask failed, Create: 1"));
    }
}

// The erase mask fitted for one page serves the next pages only while its
// file stays as it was: the same data and log lines on the next page; the
// file written anew (same size) gives its new picture.
TEST_F(RwTest, G470RWMaskFollowsTheFileFromPageToPage)
{
    Drawing left(1016, 648);
    left.Rect(0, 0, 100, 40);
    ASSERT_TRUE(Save1(Mask(G470RW), left, true));
    kvtest::TestJob job(G470RW, "Erase=5");
    const Side first = PrintWhite(job);
    const Side second = PrintWhite(job);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(second.eraseRaw, first.eraseRaw);
    EXPECT_EQ(second.log, first.log);
    EXPECT_TRUE(Has(second.log, "EraseMask is FIC_MINISBLACK"));

    Drawing right(1016, 648);
    right.Rect(916, 0, 1016, 40);
    ASSERT_TRUE(Save1(Mask(G470RW), right, true));
    const Side third = PrintWhite(job);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(std::count(third.erase.begin(), third.erase.end(), 1), 100 * 40);
    EXPECT_FALSE(SameBits(third.erase, first.erase, 648));
}

TEST_F(RwTest, G470RWPortraitToolMaskIsOnlyFlipped)
{
    Drawing d(648, 1016);
    d.Rect(10, 0, 30, 50).Rect(600, 900, 648, 1016);
    ASSERT_TRUE(Save1(Mask(G470RW), d, true));
    kvtest::TestJob job(G470RW, "Erase=5");
    Side s = PrintWhite(job);
    Bits want = Union(RectBits(648, 10, 0, 30, 50), RectBits(648, 600, 900, 648, 1016));
    EXPECT_TRUE(SameBits(s.erase, want, 648));
}

TEST_F(RwTest, G470RWMissingMaskErasesThePanel)
{
    kvtest::TestJob job(G470RW, "Erase=5");
    Side s = PrintWhite(job);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.eraseRaw, std::vector<uint8_t>(82296, 0xFF));
    EXPECT_TRUE(Has(s.log, "Load EraseMask failed, Create: 1"));
    EXPECT_FALSE(Has(s.log, "EraseMask is FIC_MINISBLACK"));
}

// Masks deeper than 1 bit end as 1-bit rows, dark below grey 55, whether
// they need a resize or already have the panel size after the turn.
TEST_F(RwTest, G470RWDeepMasksAreThresholdedAt55)
{
    struct Case {
        int w, h, bpp;
        uint8_t dark, light;  // the greys of the two shapes
    };
    const Case cases[] = {
        {648, 1016, 8, 54, 55}, {1016, 648, 8, 54, 55}, {1016, 648, 24, 40, 80},
        {648, 1016, 32, 40, 80}, {1016, 648, 32, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.bpp));
        Drawing d(c.w, c.h);
        d.Rect(10, 20, 60, 30, c.dark).Rect(100, 200, 150, 260, c.light).Rect(300, 5, 301, 6, 0);
        ASSERT_TRUE(SaveDeep(Mask(G470RW), d, c.bpp));
        kvtest::TestJob job(G470RW, "Erase=5");
        Side s = PrintWhite(job);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.eraseRaw.size(), 82296u);
        EXPECT_TRUE(SameBits(s.erase, Fitted(d), 648));
        EXPECT_TRUE(Has(s.log, "EraseMask is FIC_MINISBLACK"));
    }
}

// Square: not turned, only brought to the panel size, so the black top-left
// quarter stays at the top left.
TEST_F(RwTest, G470RWSquareMaskIsNotTurned)
{
    Drawing d(1016, 1016);
    d.Rect(0, 0, 508, 508);
    ASSERT_TRUE(Save1(Mask(G470RW), d, true));
    kvtest::TestJob job(G470RW, "Erase=5");
    Side s = PrintWhite(job);
    ASSERT_EQ(s.eraseRaw.size(), 82296u);
    EXPECT_EQ(Ones(s.erase, 648, 0, 0, 316, 500), 316u * 500u);
    EXPECT_EQ(Ones(s.erase, 648, 0, 516, 648, 1016), 0u);
    EXPECT_EQ(Ones(s.erase, 648, 332, 0, 648, 1016), 0u);
}

// Files that are no BMP, or no usable one, fall back to the missing-mask
// case on both models; a huge picture is refused before it is read.
TEST_F(RwTest, UnreadableMaskFilesFallBack)
{
    std::vector<uint8_t> header;  // a 24-bit BMP header claiming 20000 x 20000
    header.push_back('B');
    header.push_back('M');
    for (uint32_t v : {0u, 0u, 54u, 40u, 20000u, 20000u}) Put32(header, v);
    Put16(header, 1);
    Put16(header, 24);
    for (int i = 0; i < 6; ++i) Put32(header, 0);
    header.resize(header.size() + 64, 0);

    std::vector<uint8_t> truncated;  // a 1-bit 1016 x 648 file cut after 100 rows
    {
        TempDir dir;
        ASSERT_TRUE(Save1(dir.File("m.bmp"), Drawing(1016, 648, 0), true));
        std::string all = ReadAll(dir.File("m.bmp"));
        truncated.assign(all.begin(), all.begin() + 62 + 100 * 128);
    }
    std::vector<uint8_t> zeroWidth = header;
    zeroWidth[18] = zeroWidth[19] = 0;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::string png = "\x89PNG\r\n\x1a\n not a bitmap";
    const Case cases[] = {
        {"empty", {}},
        {"text", std::vector<uint8_t>(png.begin(), png.end())},
        {"truncated", truncated},
        {"zero width", zeroWidth},
        {"huge", header},
    };
    for (int model : {G470RW, DA6900}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(model));
            ASSERT_TRUE(SaveBytes(Mask(model), c.bytes));
            kvtest::TestJob job(model, "Erase=5");
            Side s = PrintWhite(job);
            ASSERT_TRUE(s.ok);
            EXPECT_EQ(s.eraseRaw, std::vector<uint8_t>(PanelBytes(model), 0xFF));
            if (model == G470RW)
                EXPECT_TRUE(Has(s.log, "Load EraseMask failed, Create: 1"));
            else
                EXPECT_TRUE(Has(s.log, "Color type is 1"));
            EXPECT_EQ(Has(s.log, "EraseMask too large: 20000 x 20000"),
                      std::string(c.what) == "huge");
        }
    }
}

// With the threshold halftone a white page writes nothing and a black page
// every dot, on both models.
TEST_F(RwTest, ThresholdHalftoneOfWhiteAndBlackPages)
{
    for (int model : {G470RW, DA6900}) {
        for (uint8_t grey : {uint8_t(255), uint8_t(0)}) {
            SCOPED_TRACE(std::to_string(model) + " grey " + std::to_string(grey));
            kvtest::TestJob job(model, "Halftone=2");
            Side s = Print(job, GreyPage(unsigned(PanelWidth(model)), ROWS, grey));
            ASSERT_TRUE(s.ok);
            EXPECT_EQ(s.imageRaw, std::vector<uint8_t>(PanelBytes(model), grey == 0 ? 0xFF : 0x00));
        }
    }
}

// The threshold halftone cuts at grey 128: on row 7, the dots of grey 0,
// 126 and 127 (columns 10, 30, 50) are written; those of 128, 129 and 255
// (columns 70, 90, 110) are not, nor is any other dot of the white page.
TEST_F(RwTest, G470RWThresholdHalftoneCutsAt128)
{
    xImage* page = GreyPage(648, ROWS, 255);
    const uint8_t greys[] = {0, 126, 127, 128, 129, 255};
    for (unsigned i = 0; i < 6; ++i) Dot(page, 10 + 20 * i, 7, greys[i]);
    kvtest::TestJob job(G470RW, "Halftone=2");
    Side s = Print(job, page);
    ASSERT_TRUE(s.ok);
    const Bits want = Union(Union(RectBits(648, 10, 7, 11, 8), RectBits(648, 30, 7, 31, 8)),
                            RectBits(648, 50, 7, 51, 8));
    EXPECT_TRUE(SameBits(s.image, want, 648));
}

// A page of the panel size keeps its dots where they are, top row first.
TEST_F(RwTest, PageOfPanelSizeIsNotResampled)
{
    for (int model : {G470RW, DA6900}) {
        SCOPED_TRACE(model);
        const int w = PanelWidth(model);
        xImage* page = GreyPage(unsigned(w), ROWS, 255);
        Dot(page, 3, 5, 0);
        Dot(page, unsigned(w - 1), 1000, 100);  // darker than 128
        Dot(page, 10, 10, 200);
        kvtest::TestJob job(model, "Halftone=2");
        Side s = Print(job, page);
        Bits want = Union(RectBits(w, 3, 5, 4, 6), RectBits(w, w - 1, 1000, w, 1001));
        EXPECT_TRUE(SameBits(s.image, want, w));
    }
}

TEST_F(RwTest, PageOfAnotherSizeIsResampled)
{
    struct Case {
        int model;
        unsigned w, h;
    };
    const Case cases[] = {
        {G470RW, 656, 1016}, {G470RW, 1296, 2032}, {DA6900, 648, 1016}, {DA6900, 1312, 2032}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        const int w = PanelWidth(c.model);
        // Black over the left half and the top quarter of the page.
        xImage* page = GreyPage(c.w, c.h, 255);
        for (unsigned y = 0; y < c.h; ++y)
            for (unsigned x = 0; x < c.w; ++x)
                if (x < c.w / 2 && y < c.h / 4) Dot(page, x, y, 0);
        kvtest::TestJob job(c.model, "Halftone=2");
        Side s = Print(job, page);
        ASSERT_EQ(s.imageRaw.size(), PanelBytes(c.model));
        EXPECT_EQ(Ones(s.image, w, 0, 0, w / 2 - 4, 250), size_t(w / 2 - 4) * 250);
        EXPECT_EQ(Ones(s.image, w, w / 2 + 4, 0, w, ROWS), 0u);
        EXPECT_EQ(Ones(s.image, w, 0, 258, w, ROWS), 0u);
    }
}

TEST_F(RwTest, DA6900MissingMaskErasesThePanel)
{
    kvtest::TestJob job(DA6900, "Erase=5");
    Side s = PrintWhite(job);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.eraseRaw, std::vector<uint8_t>(83312, 0xFF));
    EXPECT_TRUE(Has(s.log, "EraseMask is " + Mask(DA6900)));
    EXPECT_TRUE(Has(s.log, "Color type is 1"));
    EXPECT_FALSE(Has(s.log, "Load EraseMask failed, Create: 1"));
}

// Without a file the whole mask is black; the band that the shift
// uncovers, grown by the margin, is kept.
TEST_F(RwTest, DA6900MissingMaskShiftedKeepsTheUncoveredBand)
{
    for (int margin : {0, 2}) {
        SCOPED_TRACE(margin);
        kvtest::TestJob job(DA6900, "Erase=5 HorOffsetOfErasable=Plus5 VerOffsetOfErasable=Plus3 "
                                    "MarginOfErasable=" + std::to_string(margin));
        Side s = PrintWhite(job);
        EXPECT_TRUE(SameBits(s.erase, RectBits(656, 5 + margin, 0, 656, 1013 - margin), 656));
    }
}

// The tool's masks of 648 dots are stretched to 656, in either orientation.
TEST_F(RwTest, DA6900ToolMaskIsStretchedTo656)
{
    Drawing portrait(648, 1016), landscape(1016, 648);
    portrait.Rect(0, 0, 324, 1016);   // left half
    landscape.Rect(0, 0, 1016, 324);  // top half, the left half once turned
    for (const Drawing* d : {&portrait, &landscape}) {
        SCOPED_TRACE(d->w);
        ASSERT_TRUE(Save1(Mask(DA6900), *d, true));
        kvtest::TestJob job(DA6900, "Erase=5 MarginOfErasable=0");
        Side s = PrintWhite(job);
        ASSERT_EQ(s.eraseRaw.size(), 83312u);
        EXPECT_TRUE(Has(s.log, "Color type is 1"));
        EXPECT_EQ(Ones(s.erase, 656, 0, 0, 326, ROWS), 326u * ROWS);
        EXPECT_EQ(Ones(s.erase, 656, 330, 0, 656, ROWS), 0u);
    }
}

// The margin shrinks an erase region where it borders white, never along
// the image border; with either grey palette of the file.
TEST_F(RwTest, DA6900MarginShrinksWhereTheMaskBordersWhite)
{
    Drawing d(656, 1016);
    d.Rect(100, 300, 200, 400).Rect(0, 0, 50, 1016);
    for (bool reversed : {false, true}) {
        ASSERT_TRUE(SaveDeep(Mask(DA6900), d, 8, reversed));
        for (int m : {0, 2, 5}) {
            SCOPED_TRACE(std::string(reversed ? "white-to-black palette" : "grey palette") +
                         ", margin " + std::to_string(m));
            kvtest::TestJob job(DA6900, "Erase=5 MarginOfErasable=" + std::to_string(m));
            Side s = PrintWhite(job);
            Bits want = Union(RectBits(656, 100 + m, 300 + m, 200 - m, 400 - m),
                              RectBits(656, 0, 0, 50 - m, ROWS));
            EXPECT_TRUE(SameBits(s.erase, want, 656));
            EXPECT_TRUE(Has(s.log, reversed ? "Color type is 0" : "Color type is 1"));
        }
    }
}

// The offsets move the mask in the file's own frame, before the turn and the
// flip: dx to the right of the picture as drawn, dy toward its top.
TEST_F(RwTest, DA6900OffsetsShiftTheFileBeforeTheTurn)
{
    Drawing d(1016, 656);
    d.Rect(200, 100, 300, 150);
    ASSERT_TRUE(SaveDeep(Mask(DA6900), d, 8));
    struct Case {
        const char* options;
        int dx, dy;
    };
    const Case cases[] = {
        {"HorOffsetOfErasable=Plus5 VerOffsetOfErasable=Plus3", 5, 3},
        {"HorOffsetOfErasable=Minus7 VerOffsetOfErasable=Minus4", -7, -4},
        {"HorOffsetOfErasable=Plus30", 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        kvtest::TestJob job(DA6900, std::string("Erase=5 MarginOfErasable=0 ") + c.options);
        Side s = PrintWhite(job);
        // Drawn x 200..299 + dx becomes card row 1015 - x; drawn y becomes the column.
        EXPECT_TRUE(SameBits(s.erase,
                             RectBits(656, 100 - c.dy, 716 - c.dx, 150 - c.dy, 816 - c.dx), 656));
    }
}

// The back side takes the back's pattern, offsets and margin.
TEST_F(RwTest, DA6900BackUsesTheBackSettings)
{
    kvtest::TestJob job(DA6900,
                        "DualSidePrinting=1 Erase=5 EraseBack=6 HorOffsetOfErasable=Minus10 "
                        "HorOffsetOfErasableB=Plus4 MarginOfErasableB=0");
    job.Page(2);
    Side s = PrintWhite(job);
    EXPECT_TRUE(Has(s.log, "EraseMask is " + Mask(DA6900, "erasing_custom_r.bmp")));
    EXPECT_TRUE(SameBits(s.erase, RectBits(656, 4, 0, 656, ROWS), 656));
}

TEST_F(RwTest, LoadAndFormatMaskFitsToTheGivenSize)
{
    xImage mask;
    EXPECT_FALSE(RbnRW2::LoadAndFormatMask(Mask(DA6900), nullptr, 656, 1016, 0, 0));

    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(Mask(DA6900), &mask, 656, 2032, 0, 0));
    EXPECT_EQ(mask.GetWidth(), 656u);
    EXPECT_EQ(mask.GetHeight(), 2032u);
    EXPECT_EQ(mask.GetBpp(), 8u);
    EXPECT_EQ(mask.GetColorType(), FIC_MINISBLACK);
    EXPECT_EQ(*std::max_element(mask.GetBits(), mask.GetBits() + mask.GetDataSize()), 0);

    // Landscape 1-bit: turned, flipped into top-first rows, stretched.
    Drawing d(1016, 648);
    d.Rect(0, 0, 1016, 324);
    ASSERT_TRUE(Save1(Mask(DA6900), d, false));
    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(Mask(DA6900), &mask, 656, 2032, 0, 0));
    EXPECT_EQ(mask.GetWidth(), 656u);
    EXPECT_EQ(mask.GetHeight(), 2032u);
    EXPECT_EQ(mask.GetBpp(), 8u);
    EXPECT_EQ(mask.GetColorType(), FIC_MINISWHITE);
    // Both the black left half and the white right half, in the file's own
    // grey order (white then black: 0 is white).
    EXPECT_EQ(Px(mask, 10, 0)[0], 255);
    EXPECT_EQ(Px(mask, 10, 2031)[0], 255);
    EXPECT_EQ(Px(mask, 600, 1000)[0], 0);
}

// The mask fitted for one page serves the next ones only while its file
// stays as it was: the same file gives the same mask, palette and log line;
// the file written anew (same size) gives its new picture.
TEST_F(RwTest, LoadAndFormatMaskFollowsTheFile)
{
    Drawing top(1016, 648);
    top.Rect(0, 0, 1016, 324);
    ASSERT_TRUE(Save1(Mask(DA6900), top, false));
    LogCapture log;
    xImage first, second;
    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(Mask(DA6900), &first, 656, 1016, 3, -2));
    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(Mask(DA6900), &second, 656, 1016, 3, -2));
    EXPECT_EQ(second.GetColorType(), first.GetColorType());
    ASSERT_EQ(second.GetDataSize(), first.GetDataSize());
    EXPECT_EQ(memcmp(second.GetBits(), first.GetBits(), first.GetDataSize()), 0);
    const std::vector<std::string> lines = log.Messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Color type is 0"), 2) << lines.size();

    Drawing bottom(1016, 648);
    bottom.Rect(0, 324, 1016, 648);
    ASSERT_TRUE(Save1(Mask(DA6900), bottom, false));
    xImage third;
    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(Mask(DA6900), &third, 656, 1016, 3, -2));
    EXPECT_NE(Px(third, 300, 500)[0], Px(first, 300, 500)[0]);
    EXPECT_NE(Px(third, 10, 500)[0], Px(first, 10, 500)[0]);
}

TEST_F(RwTest, G470RWSendsImageThenEraseAndNeverReads)
{
    kvtest::TestJob job(G470RW, "Bidi=1");
    Side s = PrintWhite(job);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.sent.transcript(), "RWIMAGE bytes=82296\nRWERASE bytes=82296\n");
    EXPECT_TRUE(s.sent.exchanges.empty());
    const long image = IndexOf(s.log, "Print RW image function");
    const long erase = IndexOf(s.log, "Print Erase function");
    EXPECT_GE(image, 0);
    EXPECT_GT(erase, image);
    EXPECT_EQ(IndexOf(s.log, "Send RW image data command"), image + 1);
    EXPECT_EQ(IndexOf(s.log, "Send RW erase image data command"), erase + 1);
}

// Both panels as named panels of 656 x 1016 with ribbon code 0 whatever the
// job's ribbon; one acknowledgement each only when bidirectional.
TEST_F(RwTest, DA6900SendsBothPanelsAcknowledgedWhenBidirectional)
{
    for (bool bidi : {false, true}) {
        SCOPED_TRACE(bidi);
        kvtest::TestJob job(DA6900, std::string("Rbn=10 Bidi=") + (bidi ? "1" : "0"));
        Side s = PrintWhite(job);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.sent.transcript(),
                  "PANEL name=WrBitMap side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=83312\n"
                  "PANEL name=ErBitMap side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=83312\n");
        ASSERT_EQ(s.sent.exchanges.size(), bidi ? 2u : 0u);
        for (size_t i = 0; i < s.sent.exchanges.size(); ++i)
            EXPECT_EQ(s.sent.exchanges[i].afterCommand, i + 1);
        EXPECT_GT(IndexOf(s.log, "Print RW2 Erase function"),
                  IndexOf(s.log, "Print RW2 image function"));
        EXPECT_GE(IndexOf(s.log, "Print RW2 image function"), 0);
    }
}

TEST_F(RwTest, DA6900FailedImagePanelLeavesEraseUnsent)
{
    kvemu::Script script;
    script.faults.push_back(kvemu::FaultRule(kvemu::Fault::CloseBack, 0));
    kvtest::TestJob job(DA6900, "Bidi=1");
    Side s = PrintWhite(job, script);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.sent.named("PANEL").size(), 1u);
    EXPECT_TRUE(s.eraseRaw.empty());
    EXPECT_FALSE(Has(s.log, "Print RW2 Erase function"));
}

TEST_F(RwTest, G470RWFailedImageDataLeavesEraseUnsent)
{
    kvtest::TestJob job(G470RW);
    LogCapture capture;
    RbnRW rbn(job.info, GreyPage(648, ROWS, 255));
    rbn.SetJobInfo(job.info);
    rbn.CreatePage();
    bool ok;
    {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        StdoutTo out(full, _IONBF);
        ok = rbn.SendOnePage();
        close(full);
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Has(capture.Messages(), "Send RW image data command"));
    EXPECT_FALSE(Has(capture.Messages(), "Print Erase function"));
}

// Without a page there is no image panel: nothing goes out, on either model.
TEST_F(RwTest, NoPageSendsNothing)
{
    for (int model : {G470RW, DA6900}) {
        SCOPED_TRACE(model);
        kvtest::TestJob job(model);
        Side s = Print(job, nullptr);
        EXPECT_FALSE(s.ok);
        EXPECT_TRUE(s.sent.commands.empty());
        EXPECT_TRUE(Has(s.log, "RW image data missing"));
    }
}

}  // namespace
