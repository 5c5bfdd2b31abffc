// The four shipped queue descriptions, read the way the filter reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Ribbon/RbnRW.h"

#include <FreeImage.h>

namespace {

// One shipped PPD: its file name, the cupsModelNumber it must declare, its resolution and the card
// size in dots.
struct Model {
    const char* file;
    int code;
    int dpi;
    int width, height;  // the card in dots at the PPD's resolution
};

// 471 has a narrower card, 648 dots, and 580 is the only model at 600 dpi, which is why its card
// measures 1324x2112.
const Model kModels[] = {
    {"korvan-g470c.ppd", 470, 300, 656, 1016},
    {"korvan-g470rw.ppd", 471, 300, 648, 1016},
    {"korvan-v580.ppd", 580, 600, 1324, 2112},
    {"korvan-da6900.ppd", 6900, 300, 656, 1016},
};

// The options the filter reads, with the model codes that use each one and
// the values it accepts.
struct OptionUse {
    const char* keyword;
    // Model codes whose PPD must offer this keyword; every other PPD must lack it.
    std::set<int> models;
    // Inclusive range that GetOptionChoiceIndex must yield for each of the option's choices.
    int lo, hi;
};

const std::set<int> kAll = {470, 471, 580, 6900};

const OptionUse kOptions[] = {
    {"DualSidePrinting", kAll, 0, 1},
    {"Rotation", kAll, 0, 3},
    {"CMS", kAll, 0, 1},
    {"Bidi", kAll, 0, 1},
    {"Halftone", kAll, 0, 2},
    {"ResolutionColor", {470, 6900}, 1, 2},
    {"ResolutionMono", {470, 6900}, 1, 4},
    {"Rbn", {470, 580, 6900}, 0, 23},
    {"MonoPrint", {470, 580, 6900}, 0, 1},
    {"CardType", {471, 6900}, 0, 5},
    {"PrintTemp", {471, 6900}, 0, 20},
    {"Speed", {471, 6900}, 0, 20},
    {"ErasingTemp", {471, 6900}, 0, 20},
    {"Erase", {471, 6900}, 0, 5},
    {"CardInput", {471}, 0, 2},
    {"CardOutput", {471}, 0, 1},
    {"EraseBack", {6900}, 0, 6},
    {"PrintArea", {6900}, 0, 2},
    {"PrintAreaB", {6900}, 0, 2},
    {"MarginOfNonErasable", {6900}, 0, 30},
    {"MarginOfNonErasableB", {6900}, 0, 30},
    {"MarginOfErasable", {6900}, 0, 30},
    {"MarginOfErasableB", {6900}, 0, 30},
    {"HorOffsetOfErasable", {6900}, 0, 60},
    {"HorOffsetOfErasableB", {6900}, 0, 60},
    {"VerOffsetOfErasable", {6900}, 0, 60},
    {"VerOffsetOfErasableB", {6900}, 0, 60},
};

// gtest uses this to print a parameter by its file name instead of its raw bytes.
void PrintTo(const Model& m, std::ostream* os) { *os << m.file; }

class ShippedPpd : public ::testing::TestWithParam<Model> {
protected:
    // Opens the PPD named by the parameter from KV_PPD_DIR and marks its defaults, so each test
    // reads the queue in its default state.
    void SetUp() override
    {
        std::string path = std::string(KV_PPD_DIR) + "/" + GetParam().file;
        ppd_ = ppdOpenFile(path.c_str());
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks ppd_ for null.
        ASSERT_NE(ppd_, nullptr) << path;
        ppdMarkDefaults(ppd_);
    }
    void TearDown() override
    {
        if (ppd_) ppdClose(ppd_);
    }
    ppd_file_t* ppd_ = nullptr;
};

// The cupsFilter2 line must start with the raster input type and name rastertokvcrd, and the first
// entry of the filter list must give the raster type, cost 0 and the same program.
TEST_P(ShippedPpd, ModelNumberAndFilter)
{
    EXPECT_EQ(ppd_->model_number, GetParam().code);
    ppd_attr_t* filter2 = ppdFindAttr(ppd_, "cupsFilter2", nullptr);
    ASSERT_NE(filter2, nullptr);
    EXPECT_EQ(std::string(filter2->value).find("application/vnd.cups-raster "), 0u);
    EXPECT_NE(std::string(filter2->value).find(" rastertokvcrd"), std::string::npos);
    ASSERT_GE(ppd_->num_filters, 1);
    EXPECT_EQ(std::string(ppd_->filters[0]), "application/vnd.cups-raster 0 rastertokvcrd");
}

// Each option listed for this model must exist as a PickOne whose default names a real choice, and
// each option not listed must be absent.
TEST_P(ShippedPpd, EveryOptionOfTheModelAndNoOther)
{
    for (const OptionUse& use : kOptions) {
        ppd_option_t* option = ppdFindOption(ppd_, use.keyword);
        bool wanted = use.models.count(GetParam().code) > 0;
        ASSERT_EQ(option != nullptr, wanted) << use.keyword;
        if (!option) continue;
        EXPECT_EQ(option->ui, PPD_UI_PICKONE) << use.keyword;
        ASSERT_NE(ppdFindChoice(option, option->defchoice), nullptr) << use.keyword;
        // Every choice, selected by name as a job does, yields a value the
        // filter accepts, and no two choices share one.
        std::set<int> values;
        for (int i = 0; i < option->num_choices; ++i) {
            ppd_choice_t* choice = &option->choices[i];
            // Marking a choice by name, as a job does, makes it the choice GetOptionChoiceIndex
            // reads; a value outside lo..hi, or one shared by two choices, fails the test.
            ppdMarkOption(ppd_, use.keyword, choice->choice);
            int v = JobInfo::GetOptionChoiceIndex(use.keyword, ppd_);
            EXPECT_GE(v, use.lo) << use.keyword << " " << choice->choice;
            EXPECT_LE(v, use.hi) << use.keyword << " " << choice->choice;
            EXPECT_TRUE(values.insert(v).second) << use.keyword << " " << choice->choice;
            EXPECT_STRNE(choice->text, "") << use.keyword << " " << choice->choice;
        }
        // Puts the option back on its default, so the PPD is left as SetUp marked it.
        ppdMarkOption(ppd_, use.keyword, option->defchoice);
    }
}

TEST_P(ShippedPpd, DefaultsGiveTheFilterDefaults)
{
    // Built from the shipped defaults, the JobInfo must hold the same fallback values a bare PPD
    // gives.
    JobInfo info(ppd_, "1");
    EXPECT_EQ(info.Printer(), GetParam().code);
    EXPECT_TRUE(info.IsSimplex());
    EXPECT_EQ(info.Rotate(), 0);
    EXPECT_TRUE(info.UsedCMS());
    EXPECT_FALSE(info.Bidirection());
    EXPECT_FALSE(info.IsMonoPrint());
    EXPECT_EQ(info.Ribbon(), 4);
    EXPECT_EQ(info.RWPrtTemp(), 10);
    EXPECT_EQ(info.RWSpeed(), 10);
    EXPECT_EQ(info.RWEraseTemp(), 10);
    EXPECT_EQ(info.DA6900MarginOfNonErasable(), 2);
    EXPECT_EQ(info.DA6900MarginOfErasable(), 2);
    EXPECT_EQ(info.DA6900HorOffsetOfErasable(), 0);
    EXPECT_EQ(info.DA6900VerOffsetOfErasable(), 0);
    // For every model except 471 the colour output size equals the card size in kModels.
    if (GetParam().code != 471) {
        EXPECT_EQ(info.OutputColorWidth(), GetParam().width);
        EXPECT_EQ(info.OutputColorHeight(), GetParam().height);
    }
}

// The PPD must define exactly one page size. Converted from points at 72 per inch to the model's
// dpi and floored, that size must give the card's dots, with no margins.
TEST_P(ShippedPpd, CardSizeAndRasterFormat)
{
    ppd_size_t* size = ppdPageSize(ppd_, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(ppd_->num_sizes, 1);
    const double dpi = GetParam().dpi;
    // Slightly above the exact card, so that no rounding loses a dot row.
    EXPECT_EQ(static_cast<int>(std::floor(size->width * dpi / 72.0)), GetParam().width);
    EXPECT_EQ(static_cast<int>(std::floor(size->length * dpi / 72.0)), GetParam().height);
    EXPECT_EQ(size->left, 0.0f);
    EXPECT_EQ(size->bottom, 0.0f);

    cups_page_header2_t header;
    // With only the defaults marked, CUPS must build an 8-bit chunked RGB header whose resolution
    // and pixel size match the card; 0 means success.
    ASSERT_EQ(cupsRasterInterpretPPD(&header, ppd_, 0, nullptr, nullptr), 0) << cupsRasterErrorString();
    EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_RGB);
    EXPECT_EQ(header.cupsColorOrder, CUPS_ORDER_CHUNKED);
    EXPECT_EQ(header.cupsBitsPerColor, 8u);
    EXPECT_EQ(header.cupsBitsPerPixel, 24u);
    EXPECT_EQ(header.HWResolution[0], static_cast<unsigned>(GetParam().dpi));
    EXPECT_EQ(header.HWResolution[1], static_cast<unsigned>(GetParam().dpi));
    EXPECT_EQ(header.cupsWidth, static_cast<unsigned>(GetParam().width));
    EXPECT_EQ(header.cupsHeight, static_cast<unsigned>(GetParam().height));
}

// Names each instance after its model code, for example model6900.
INSTANTIATE_TEST_SUITE_P(Models, ShippedPpd, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) {
                             return "model" + std::to_string(info.param.code);
                         });

// Choices the printers cannot carry out are not offered.
TEST(ShippedPpds, NoChoicesThePrinterCannotCarryOut)
{
    // The rewritable model offers a single sides choice, with code "0".
    ppd_file_t* rw = ppdOpenFile((std::string(KV_PPD_DIR) + "/korvan-g470rw.ppd").c_str());
    ASSERT_NE(rw, nullptr);
    ppd_option_t* sides = ppdFindOption(rw, "DualSidePrinting");
    ASSERT_NE(sides, nullptr);
    ASSERT_EQ(sides->num_choices, 1);
    EXPECT_STREQ(sides->choices[0].code, "0");
    ppdClose(rw);

    // For these two models no ResolutionMono choice may carry code 3, the one JobInfo maps to 900
    // dpi.
    for (const char* file : {"korvan-g470c.ppd", "korvan-da6900.ppd"}) {
        ppd_file_t* ppd = ppdOpenFile((std::string(KV_PPD_DIR) + "/" + file).c_str());
        ASSERT_NE(ppd, nullptr);
        ppd_option_t* mono = ppdFindOption(ppd, "ResolutionMono");
        ASSERT_NE(mono, nullptr);
        for (int i = 0; i < mono->num_choices; ++i)
            EXPECT_NE(std::atoi(mono->choices[i].code), 3) << file << " offers 300 x 900 dpi";
        ppdClose(ppd);
    }
}

// The DA6900's erase patterns are labelled by what their shipped masks do:
// its masks erase only the card's rewritable band, the ISO, AFNOR and
// magnetic-stripe masks less the area they keep, the white one nothing.
TEST(ShippedPpds, DA6900ErasePatternsSayWhatTheirMasksErase)
{
    // Indexed by the numeric choice code, so code 2 must carry the ISO label.
    const char* const labels[] = {"Rewritable band", "Nothing", "Rewritable band, ISO chip area kept",
                                  "Rewritable band, AFNOR chip area kept",
                                  "Rewritable band, magnetic stripe kept", "Custom mask", "Custom back mask"};
    ppd_file_t* ppd = ppdOpenFile((std::string(KV_PPD_DIR) + "/korvan-da6900.ppd").c_str());
    ASSERT_NE(ppd, nullptr);
    for (const char* keyword : {"Erase", "EraseBack"}) {
        ppd_option_t* option = ppdFindOption(ppd, keyword);
        ASSERT_NE(option, nullptr) << keyword;
        for (int i = 0; i < option->num_choices; ++i) {
            const int code = std::atoi(option->choices[i].code);
            // Checked before indexing labels, since any code past 6 would read beyond the array.
            ASSERT_TRUE(code >= 0 && code <= 6) << keyword << " " << option->choices[i].code;
            EXPECT_STREQ(option->choices[i].text, labels[code]) << keyword << " " << code;
        }
    }
    ppdClose(ppd);

    // The shipped masks, black where they erase.
    const std::string folder = std::string(KV_DATA_ROOT) + "/opt/korvan/card6900_driver/bin/";
    // Masks for codes 0 to 4, found through RbnRW::GetEraseMask, are turned to greyscale; a dot
    // counts as erased when its grey value is below 128.
    std::vector<std::vector<bool>> erased;
    for (int code = 0; code <= 4; ++code) {
        const std::string path = folder + RbnRW::GetEraseMask(static_cast<rw_erasing_e>(code));
        FIBITMAP* bmp = FreeImage_Load(FIF_BMP, path.c_str(), BMP_DEFAULT);
        ASSERT_NE(bmp, nullptr) << path;
        FIBITMAP* grey = FreeImage_ConvertToGreyscale(bmp);
        FreeImage_Unload(bmp);
        ASSERT_NE(grey, nullptr) << path;
        std::vector<bool> dots;
        for (unsigned y = 0; y < FreeImage_GetHeight(grey); ++y) {
            const BYTE* row = FreeImage_GetScanLine(grey, static_cast<int>(y));
            for (unsigned x = 0; x < FreeImage_GetWidth(grey); ++x) dots.push_back(row[x] < 128);
        }
        FreeImage_Unload(grey);
        erased.push_back(dots);
    }
    auto count = [](const std::vector<bool>& dots) { return std::count(dots.begin(), dots.end(), true); };
    // The band must erase something, but less than three quarters of the card's dots.
    const long band = count(erased[0]);
    EXPECT_GT(band, 0) << "the rewritable band erases nothing";
    EXPECT_LT(band, static_cast<long>(erased[0].size()) * 3 / 4) << "the rewritable band is the whole card";
    EXPECT_EQ(count(erased[1]), 0) << "\"Nothing\" erases something";
    // Codes 2 to 4 must each erase something, less than the band, and never a dot the band leaves
    // alone; the loop stops at the first stray dot so each mask is reported once.
    for (int code = 2; code <= 4; ++code) {
        const long n = count(erased[static_cast<size_t>(code)]);
        EXPECT_GT(n, 0) << labels[code];
        EXPECT_LT(n, band) << labels[code] << " keeps nothing of the band";
        for (size_t i = 0; i < erased[0].size(); ++i)
            if (erased[static_cast<size_t>(code)][i] && !erased[0][i]) {
                ADD_FAILURE() << labels[code] << " erases outside the rewritable band";
                break;
            }
    }
}

}  // namespace
