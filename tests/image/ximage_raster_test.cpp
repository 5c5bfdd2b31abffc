// A page as the filter gets it: real CUPS raster from a picture, made by the
// cups-filters programs, read into an image and split into ink planes.
#include "image_helpers.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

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
    if (access("/usr/sbin/cupsfilter", X_OK) != 0) GTEST_SKIP() << "cupsfilter is not installed";
    TempDir dir;
    const std::string ppd = dir.File("card.ppd"), ras = dir.File("page.ras");
    std::ofstream(ppd) << kPpd;
    const std::string cmd = "timeout 60 /usr/sbin/cupsfilter -p '" + ppd +
                            "' -m application/vnd.cups-raster '" KV_SAMPLE_PICTURE "' > '" + ras +
                            "' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);

    int fd = open(ras.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
    ASSERT_NE(stream, nullptr);
    cups_page_header2_t header;
    ASSERT_TRUE(cupsRasterReadHeader2(stream, &header));
    ASSERT_EQ(header.cupsBitsPerPixel, 24u);
    const unsigned w = header.cupsWidth, h = header.cupsHeight, bpl = header.cupsBytesPerLine;
    ASSERT_EQ(w, 656u);
    ASSERT_EQ(h, 1015u);  // imagetoraster rounds the card height down
    std::vector<unsigned char> raster(static_cast<size_t>(bpl) * h);
    ASSERT_EQ(cupsRasterReadPixels(stream, raster.data(), bpl * h), bpl * h);
    cupsRasterClose(stream);
    close(fd);

    xImage page(raster.data(), bpl, w, h, header.cupsBitsPerPixel);
    ASSERT_FALSE(page.IsEmpty());
    // Raster line r is memory row r, still R, G, B.
    for (unsigned r = 0; r < h; ++r)
        ASSERT_EQ(memcmp(page.GetScanLine(r), &raster[static_cast<size_t>(r) * bpl], w * 3), 0) << r;

    ASSERT_TRUE(page.ConvertRgbAndBgr());
    ASSERT_TRUE(page.CenFormat(656, 1016));
    xImage y, m, c;
    ASSERT_TRUE(page.ExtractYMC(&y, &m, &c));
    size_t inked = 0;
    for (unsigned r = 0; r < 1016; ++r)
        for (unsigned x = 0; x < 656; ++x) {
            if (r == 1015) {  // the odd row of white goes to the end
                ASSERT_EQ(Px(y, x, r)[0] | Px(m, x, r)[0] | Px(c, x, r)[0], 0);
                continue;
            }
            const unsigned char* rgb = &raster[static_cast<size_t>(r) * bpl + 3 * x];
            ASSERT_EQ(Px(c, x, r)[0], 255 - rgb[0]) << x << "," << r;
            ASSERT_EQ(Px(m, x, r)[0], 255 - rgb[1]) << x << "," << r;
            ASSERT_EQ(Px(y, x, r)[0], 255 - rgb[2]) << x << "," << r;
            inked += rgb[0] != 255 || rgb[1] != 255 || rgb[2] != 255;
        }
    EXPECT_GT(inked, 1000u);  // the picture is on the page
}

}  // namespace
