// A page as the filter gets it: real CUPS raster from a picture, made by the
// cups-filters programs, read into an image and split into ink planes.
#include "image_helpers.h"

#include "RasterProc.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A minimal PPD with one CR80 page size of 157.44 x 243.84 points and an RGB colour model at 300
// dpi, 8 bits per colour and no compression; at 300 dpi that page is 157.44 / 72 * 300 = 656 dots
// wide and 243.84 / 72 * 300 = 1016 dots high.
const char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"KVTEST.PPD\"\n"
    "*Manufacturer: \"Korvan\"\n*Product: \"(Card test)\"\n*ModelName: \"Card test\"\n"
    "*ShortNickName: \"Card test\"\n*NickName: \"Card test\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n"
    "*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
    "*cupsVersion: 2.4\n*cupsModelNumber: 470\n*cupsManualCopies: True\n"
    "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: CR80\n"
    "*PageSize CR80/CR80: \"<</PageSize[157.44 243.84]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
    "*DefaultPageRegion: CR80\n"
    "*PageRegion CR80/CR80: \"<</PageSize[157.44 243.84]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n*DefaultImageableArea: CR80\n"
    "*ImageableArea CR80/CR80: \"0 0 157.44 243.84\"\n*DefaultPaperDimension: CR80\n"
    "*PaperDimension CR80/CR80: \"157.44 243.84\"\n"
    "*OpenUI *ColorModel/Color Mode: PickOne\n*OrderDependency: 10 AnySetup *ColorModel\n"
    "*DefaultColorModel: RGB\n"
    "*ColorModel RGB/Color: \"<</cupsColorSpace 1/cupsBitsPerColor 8/cupsColorOrder 0"
    "/cupsCompression 0/HWResolution[300 300]>>setpagedevice\"\n"
    "*CloseUI: *ColorModel\n*DefaultResolution: 300dpi\n";

TEST(RasterPage, RowsPlanesAndCentringOfARealPage)
{
    // The test runs the real filter programs, so it is skipped rather than failed where cupsfilter
    // is absent.
    if (access("/usr/sbin/cupsfilter", X_OK) != 0) GTEST_SKIP() << "cupsfilter is not installed";
    TempDir dir;
    const std::string ppd = dir.File("card.ppd"), ras = dir.File("page.ras");
    std::ofstream(ppd) << kPpd;
    // KV_SAMPLE_PICTURE is joined by string literal concatenation, so it must expand to a string
    // literal; the raster reaches the file through the shell, filter messages are dropped and the
    // run is capped at 60 seconds.
    const std::string cmd = "timeout 60 /usr/sbin/cupsfilter -p '" + ppd +
                            "' -m application/vnd.cups-raster '" KV_SAMPLE_PICTURE "' > '" + ras +
                            "' 2>/dev/null";
    // system gives 0 only when the whole shell command exits with status 0.
    ASSERT_EQ(system(cmd.c_str()), 0);

    int fd = open(ras.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
    ASSERT_NE(stream, nullptr);
    cups_page_header2_t header;
    ASSERT_TRUE(cupsRasterReadHeader2(stream, &header));
    // 24 bits per pixel are the three 8-bit samples the PPD's colour model asks for.
    ASSERT_EQ(header.cupsBitsPerPixel, 24u);
    const unsigned w = header.cupsWidth, h = header.cupsHeight, bpl = header.cupsBytesPerLine;
    ASSERT_EQ(w, 656u);
    ASSERT_EQ(h, 1015u);  // imagetoraster rounds the card height down
    // The buffer keeps every row at its raster length, padding included, so row r starts at r *
    // bpl.
    std::vector<unsigned char> raster(static_cast<size_t>(bpl) * h);
    ASSERT_EQ(cupsRasterReadPixels(stream, raster.data(), bpl * h), bpl * h);
    cupsRasterClose(stream);
    close(fd);

    xImage page(raster.data(), bpl, w, h, header.cupsBitsPerPixel);
    ASSERT_FALSE(page.IsEmpty());
    // Raster line r is memory row r, still R, G, B.
    for (unsigned r = 0; r < h; ++r)
        ASSERT_EQ(memcmp(page.GetScanLine(r), &raster[static_cast<size_t>(r) * bpl], w * 3), 0) << r;

    // The channels are swapped to B, G, R before the planes are split, and centring on 656 x 1016
    // adds the one row the filter left out.
    ASSERT_TRUE(page.ConvertRgbAndBgr());
    ASSERT_TRUE(page.CenFormat(656, 1016));
    xImage y, m, c;
    ASSERT_TRUE(page.ExtractYMC(&y, &m, &c));
    size_t inked = 0;
    for (unsigned r = 0; r < 1016; ++r)
        for (unsigned x = 0; x < 656; ++x) {
            if (r == 1015) {  // the odd row of white goes to the end
                // Plane values are ink amounts, so a white pixel is 0 in all three planes.
                ASSERT_EQ(Px(y, x, r)[0] | Px(m, x, r)[0] | Px(c, x, r)[0], 0);
                continue;
            }
            const unsigned char* rgb = &raster[static_cast<size_t>(r) * bpl + 3 * x];
            // Each plane is the complement of one raster channel, cyan of red, magenta of green,
            // yellow of blue: a pixel of R 200, G 10, B 255 gives cyan 55, magenta 245 and yellow
            // 0.
            ASSERT_EQ(Px(c, x, r)[0], 255 - rgb[0]) << x << "," << r;
            ASSERT_EQ(Px(m, x, r)[0], 255 - rgb[1]) << x << "," << r;
            ASSERT_EQ(Px(y, x, r)[0], 255 - rgb[2]) << x << "," << r;
            // Counts pixels that are not pure white, so a blank page fails the last check.
            inked += rgb[0] != 255 || rgb[1] != 255 || rgb[2] != 255;
        }
    EXPECT_GT(inked, 1000u);  // the picture is on the page
}

// The page reader puts the raster rows straight into the page image: the
// same image as the raw-row copy of the rows, padding bytes included, also
// where the image pads its rows; a stream that ends inside the page is
// unreadable.
TEST(RasterPage, ReadIntoTheImageAsTheRawRowCopy)
{
    struct Case {
        unsigned width, height, bpp, bytesPerLine;
    };
    // Image rows are padded to a multiple of four bytes, so 651 RGB pixels (1953 bytes) make
    // 1956-byte image rows and 5 grey pixels make 8-byte rows.
    const Case cases[] = {
        {656, 4, 24, 1968},  // rows as long as the image's
        {651, 4, 24, 1953},  // image rows padded
        {651, 4, 24, 1956},  // raster rows padded as the image's: their padding is not kept
        {656, 4, 24, 2004},  // raster rows longer than the image's
        {8, 3, 8, 8},
        {5, 3, 8, 5},
    };
    TempDir dir;
    const std::string path = dir.File("page.ras");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bpp << ", "
                                        << c.bytesPerLine);
        cups_page_header2_t header;
        memset(&header, 0, sizeof header);
        header.cupsWidth = c.width;
        header.cupsHeight = c.height;
        header.cupsBitsPerColor = 8;
        header.cupsBitsPerPixel = c.bpp;
        header.cupsBytesPerLine = c.bytesPerLine;
        // The colour space follows the depth: three 8-bit channels are RGB, one is grey.
        header.cupsColorSpace = c.bpp == 24 ? CUPS_CSPACE_RGB : CUPS_CSPACE_W;
        std::vector<unsigned char> rows(static_cast<size_t>(c.bytesPerLine) * c.height);
        // 7 * i + 1 wraps at 256 and gives neighbouring bytes different values, padding bytes too,
        // so a shifted or dropped byte shows in the comparison.
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(7 * i + 1);

        for (bool whole : {true, false}) {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            cups_raster_t* out = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
            ASSERT_TRUE(cupsRasterWriteHeader2(out, &header));
            // The short stream holds every row but the last, so the page ends before its final
            // row.
            const unsigned bytes = whole ? rows.size() : rows.size() - c.bytesPerLine;
            ASSERT_EQ(cupsRasterWritePixels(out, rows.data(), bytes), bytes);
            cupsRasterClose(out);
            close(fd);

            fd = open(path.c_str(), O_RDONLY);
            cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
            cups_page_header2_t read;
            ASSERT_TRUE(cupsRasterReadHeader2(in, &read));
            xImage* page = nullptr;
            const RasterProc::PageRead result = RasterProc::ReadPageImage(in, read, &page);
            cupsRasterClose(in);
            close(fd);
            // The pointer is owned here whatever the result, so a page handed back with a failure
            // would still be freed.
            std::unique_ptr<xImage> owned(page);
            if (!whole) {
                EXPECT_EQ(result, RasterProc::PageRead::Unreadable);
                EXPECT_EQ(page, nullptr);
                continue;
            }
            ASSERT_EQ(result, RasterProc::PageRead::Done);
            // The expected image is the constructor's copy of the same rows with the same stride.
            xImage copy(rows.data(), c.bytesPerLine, c.width, c.height, c.bpp);
            ASSERT_EQ(page->GetWidth(), copy.GetWidth());
            ASSERT_EQ(page->GetHeight(), copy.GetHeight());
            ASSERT_EQ(page->GetPitch(), copy.GetPitch());
            EXPECT_EQ(page->GetColorType(), copy.GetColorType());
            // GetDataSize covers pitch times height, so the padding bytes of the image rows are
            // compared as well.
            EXPECT_EQ(memcmp(page->GetBits(), copy.GetBits(), copy.GetDataSize()), 0);
        }
    }
}

}  // namespace
