// Job settings read from small PPDs, and the questions asked of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Job/JobInfo.h"

namespace {

struct Choice {
    std::string name;
    std::string code;
};

std::string PickOne(const std::string& key, const std::string& def, const std::vector<Choice>& choices)
{
    std::string s = "*OpenUI *" + key + "/" + key + ": PickOne\n*Default" + key + ": " + def + "\n";
    for (const Choice& c : choices) s += "*" + key + " " + c.name + "/" + c.name + ": \"" + c.code + "\"\n";
    return s + "*CloseUI: *" + key + "\n";
}

// A PPD with the given model line and options, opened, with its defaults
// and then the job's options marked, as the job driver does.
class Ppd {
public:
    Ppd(const std::string& modelLine, const std::string& options, const char* jobOptions = "")
    {
        // mkstemp swaps the six trailing X's for a unique suffix in place, so the template must be
        // a writable array rather than a pointer to a literal.
        char name[] = "/tmp/kvjob-ppd-XXXXXX";
        int fd = mkstemp(name);
        // The path is stored before the PPD is opened, so the destructor removes the file even
        // when opening fails and ppd_ stays null.
        path_ = name;
        std::string text =
            "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
            "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n"
            "*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Test\"\n"
            "*ShortNickName: \"Test\"\n*NickName: \"Test\"\n" +
            modelLine + "\n" + options;
        // A short write would leave a truncated PPD; it is recorded as a failure rather than
        // thrown, so construction still finishes and the file is still closed.
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE();
        close(fd);
        ppd_ = ppdOpenFile(path_.c_str());
        if (ppd_ == nullptr) {
            ADD_FAILURE() << "fixture PPD did not open";
            return;
        }
        // Defaults are marked first and the job's options after them; in the other order the
        // defaults would overwrite the job's choices, and the "job's choice over the default" case
        // would read 4 instead of 10.
        ppdMarkDefaults(ppd_);
        cups_option_t* opts = nullptr;
        // cupsParseOptions returns how many name=value pairs it found, so an empty job string
        // gives 0 and nothing beyond the defaults is marked; an unknown choice such as Rbn=Nope is
        // still handed to cupsMarkOptions, and the tests expect the default to survive it.
        int n = cupsParseOptions(jobOptions, 0, &opts);
        if (n > 0) cupsMarkOptions(ppd_, n, opts);
        cupsFreeOptions(n, opts);
    }
    ~Ppd()
    {
        if (ppd_) ppdClose(ppd_);
        unlink(path_.c_str());
    }
    // Null when the fixture PPD failed to open; callers pass it to JobInfo unchanged.
    ppd_file_t* get() const { return ppd_; }

private:
    std::string path_;
    ppd_file_t* ppd_ = nullptr;
};

// Builds the cupsModelNumber line that JobInfo reads back through Printer(); Model(470) gives
// "*cupsModelNumber: 470".
std::string Model(int n) { return "*cupsModelNumber: " + std::to_string(n); }

// ---- option values --------------------------------------------------------

struct ValueCase {
    // Label printed with any failure of the case.
    const char* what;
    std::string options;
    // Job options in cupsParseOptions form, such as "Rbn=B", or empty for defaults only.
    const char* jobOptions;
    // What GetOptionChoiceIndex must return for the option named Rbn.
    int expected;
};

// GetOptionChoiceIndex reads the leading decimal number of the marked choice's code: leading
// blanks are skipped, a sign is allowed, leading zeros stay decimal, there is no hex prefix, no
// leading digit gives 0, and overflow holds at INT_MAX; a missing option, a default naming no
// choice, or a null PPD gives -1.
TEST(JobInfoOptionValue, NumberAtTheStartOfTheChoiceCode)
{
    // Traces: "13half" stops at the h and gives 13, "0x1A" stops at the x after reading 0 and
    // gives 0, and "010" gives 10 rather than octal 8.
    const ValueCase cases[] = {
        {"plain default", PickOne("Rbn", "A", {{"A", "4"}, {"B", "10"}}), "", 4},
        {"job's choice over the default", PickOne("Rbn", "A", {{"A", "4"}, {"B", "10"}}), "Rbn=B", 10},
        {"unknown job choice keeps default", PickOne("Rbn", "A", {{"A", "4"}}), "Rbn=Nope", 4},
        {"letters first give 0", PickOne("Rbn", "A", {{"A", "YMCKO"}}), "", 0},
        {"digits then letters", PickOne("Rbn", "A", {{"A", "13half"}}), "", 13},
        {"leading blanks", PickOne("Rbn", "A", {{"A", "  7"}}), "", 7},
        {"leading zero is still decimal", PickOne("Rbn", "A", {{"A", "010"}}), "", 10},
        {"leading zero before a non-octal digit", PickOne("Rbn", "A", {{"A", "09"}}), "", 9},
        {"no hexadecimal", PickOne("Rbn", "A", {{"A", "0x1A"}}), "", 0},
        {"plus sign", PickOne("Rbn", "A", {{"A", "+3"}}), "", 3},
        {"minus sign", PickOne("Rbn", "A", {{"A", "-5"}}), "", -5},
        {"empty code", PickOne("Rbn", "A", {{"A", ""}}), "", 0},
        {"too large for an int", PickOne("Rbn", "A", {{"A", "99999999999"}}), "", INT_MAX},
        {"default names no choice", PickOne("Rbn", "Gone", {{"A", "4"}}), "", -1},
        {"option missing", PickOne("Other", "A", {{"A", "4"}}), "", -1},
    };
    // A fresh PPD per case, so no marked choice carries over from one case to the next.
    for (const ValueCase& c : cases) {
        Ppd ppd(Model(470), c.options, c.jobOptions);
        EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", ppd.get()), c.expected) << c.what;
    }
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", nullptr), -1);
}

// ---- Initialize -----------------------------------------------------------

struct InitCase {
    const char* what;
    int model;  // 0: no model line
    std::string options;
    const char* jobOptions;
    // Receives the JobInfo built from the case's PPD with job id "42".
    std::function<void(const JobInfo&)> check;
};

// Builds one PPD and one JobInfo per case; SCOPED_TRACE tags every failure raised inside check
// with the case label.
void RunInitCases(const std::vector<InitCase>& cases)
{
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Model 0 becomes an empty line, so the PPD has no cupsModelNumber at all.
        Ppd ppd(c.model ? Model(c.model) : std::string(), c.options, c.jobOptions);
        JobInfo info(ppd.get(), "42");
        c.check(info);
    }
}

// Initialize on a default-constructed JobInfo, given a PPD with only a model line, fills in the
// fallback values listed here; the id text "17" becomes 17.
TEST(JobInfoInitialize, DefaultsWithoutOptions)
{
    Ppd ppd(Model(470), "");
    JobInfo info;
    info.Initialize(ppd.get(), "17");
    EXPECT_EQ(info.ID(), 17);
    EXPECT_EQ(info.Printer(), 470);
    EXPECT_TRUE(info.IsSimplex());
    EXPECT_EQ(info.Rotate(), ROTATE_NONE);
    EXPECT_EQ(info.Ribbon(), 4);
    EXPECT_TRUE(info.UsedCMS());
    EXPECT_FALSE(info.Bidirection());
    EXPECT_FALSE(info.IsMonoPrint());
    EXPECT_FALSE(info.IsNeedSplit());
    EXPECT_EQ(info.CardType(), 0);
    EXPECT_EQ(info.RWCardType(), 0);
    EXPECT_EQ(info.RWCardInput(), 0);
    EXPECT_EQ(info.RWCardOutput(), 0);
    EXPECT_EQ(info.RWPrtTemp(), 10);
    EXPECT_EQ(info.RWSpeed(), 10);
    EXPECT_EQ(info.RWEraseTemp(), 10);
    EXPECT_EQ(info.Halftone(), HALFTONE_DIFFUSION);
    EXPECT_EQ(info.DA6900PrintArea(), PRINT_AREA_BOTH);
    EXPECT_EQ(info.DA6900PrintAreaB(), PRINT_AREA_BOTH);
    // The erase, margin and offset values are read after SetPage, for page 1 and page 2, since
    // SetPage chooses which side's settings these accessors report.
    for (int page : {1, 2}) {
        info.SetPage(page);
        EXPECT_EQ(info.RWErasing(), 0);
        EXPECT_EQ(info.DA6900MarginOfNonErasable(), 2);
        EXPECT_EQ(info.DA6900MarginOfErasable(), 2);
        EXPECT_EQ(info.DA6900HorOffsetOfErasable(), 0);
        EXPECT_EQ(info.DA6900VerOffsetOfErasable(), 0);
    }
    EXPECT_EQ(info.ResColorX(), 300u);
    EXPECT_EQ(info.ResColorY(), 300u);
    EXPECT_EQ(info.ResMonoX(), 300u);
    EXPECT_EQ(info.ResMonoY(), 300u);
    EXPECT_EQ(info.DpiModeColor(), 1);
    EXPECT_EQ(info.DpiModeMono(), 1);
    EXPECT_FALSE(info.IsFrontToBack());
    EXPECT_FALSE(info.IsBackToFront());
}

// A value outside what JobInfo accepts leaves its default in place instead of being clamped: Rbn
// stores 5 and 23 but keeps 4 for 24 or -1, PrintTemp 20 is stored while Speed 21 keeps 10, and
// CMS only turns off for 0.
TEST(JobInfoInitialize, RangesAndOffsets)
{
    // Offset codes are stored as code minus 30, so 0 gives -30, 30 gives 0 and 60 gives 30; 61
    // lies past the accepted codes and the default 0 stays.
    auto offset = [](const char* code) { return PickOne("HorOffsetOfErasable", "X", {{"X", code}}); };
    RunInitCases({
        {"Rbn 5 is stored", 470, PickOne("Rbn", "X", {{"X", "5"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Ribbon(), 5); }},
        {"Rbn 23 is the top", 470, PickOne("Rbn", "X", {{"X", "23"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Ribbon(), 23); }},
        {"Rbn 24 keeps 4", 470, PickOne("Rbn", "X", {{"X", "24"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Ribbon(), 4); }},
        {"Rbn -1 keeps 4", 470, PickOne("Rbn", "X", {{"X", "-1"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Ribbon(), 4); }},
        {"Rbn 010 is the K-only ribbon", 470, PickOne("Rbn", "X", {{"X", "010"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Ribbon(), 10); }},
        {"Rbn letters give 0", 470, PickOne("Rbn", "X", {{"X", "ymck"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Ribbon(), 0); }},
        {"CMS 0 turns it off", 470, PickOne("CMS", "X", {{"X", "0"}}), "", [](const JobInfo& j) { EXPECT_FALSE(j.UsedCMS()); }},
        {"CMS 2 keeps it on", 470, PickOne("CMS", "X", {{"X", "2"}}), "", [](const JobInfo& j) { EXPECT_TRUE(j.UsedCMS()); }},
        {"Bidi 1", 470, PickOne("Bidi", "X", {{"X", "1"}}), "", [](const JobInfo& j) { EXPECT_TRUE(j.Bidirection()); }},
        {"MonoPrint 1", 470, PickOne("MonoPrint", "X", {{"X", "1"}}), "", [](const JobInfo& j) { EXPECT_TRUE(j.IsMonoPrint()); }},
        {"DualSidePrinting 2 keeps simplex", 470, PickOne("DualSidePrinting", "X", {{"X", "2"}}), "", [](const JobInfo& j) { EXPECT_TRUE(j.IsSimplex()); }},
        {"Rotation 4 keeps 0", 470, PickOne("Rotation", "X", {{"X", "4"}}), "", [](const JobInfo& j) { EXPECT_EQ(j.Rotate(), 0); }},
        {"PrintTemp 20, Speed 21", 6900, PickOne("PrintTemp", "X", {{"X", "20"}}) + PickOne("Speed", "X", {{"X", "21"}}), "",
         [](const JobInfo& j) { EXPECT_EQ(j.RWPrtTemp(), 20); EXPECT_EQ(j.RWSpeed(), 10); }},
        {"Erase 6 only on the back", 6900, PickOne("Erase", "X", {{"X", "6"}}) + PickOne("EraseBack", "X", {{"X", "6"}}) +
                                                PickOne("DualSidePrinting", "X", {{"X", "1"}}), "",
         [](const JobInfo& j) {
             // The check receives a const reference, so SetPage is called on a copy; on this
             // duplex job page 1 keeps 0 although Erase is 6, while page 2 reports EraseBack's 6.
             JobInfo c = j;
             c.SetPage(1);
             EXPECT_EQ(c.RWErasing(), 0);
             c.SetPage(2);
             EXPECT_EQ(c.RWErasing(), 6);
         }},
        {"offset code 0 is -30", 6900, offset("0"), "", [](const JobInfo& j) { EXPECT_EQ(j.DA6900HorOffsetOfErasable(), -30); }},
        {"offset code 30 is 0", 6900, offset("30"), "", [](const JobInfo& j) { EXPECT_EQ(j.DA6900HorOffsetOfErasable(), 0); }},
        {"offset code 60 is 30", 6900, offset("60"), "", [](const JobInfo& j) { EXPECT_EQ(j.DA6900HorOffsetOfErasable(), 30); }},
        {"offset code 61 keeps 0", 6900, offset("61"), "", [](const JobInfo& j) { EXPECT_EQ(j.DA6900HorOffsetOfErasable(), 0); }},
        {"margins per side", 6900, PickOne("MarginOfNonErasable", "X", {{"X", "30"}}) + PickOne("MarginOfErasableB", "X", {{"X", "0"}}) +
                                        PickOne("MarginOfErasable", "X", {{"X", "31"}}) + PickOne("DualSidePrinting", "X", {{"X", "1"}}), "",
         [](const JobInfo& j) {
             // Page 1 reads the front options and page 2 the B options: MarginOfErasable 31 is out
             // of range, so the front keeps 2; MarginOfNonErasableB is absent, so the back keeps
             // 2; MarginOfErasableB 0 is stored.
             JobInfo c = j;
             c.SetPage(1);
             EXPECT_EQ(c.DA6900MarginOfNonErasable(), 30);
             EXPECT_EQ(c.DA6900MarginOfErasable(), 2);
             c.SetPage(2);
             EXPECT_EQ(c.DA6900MarginOfNonErasable(), 2);
             EXPECT_EQ(c.DA6900MarginOfErasable(), 0);
         }},
    });
}

// For 470 and 6900, colour code 2 and mono codes 2 and 4 raise the vertical resolution, and the
// output height follows it, while the width stays 656; mono 3 gives 900 dpi but keeps mode 1; any
// other code stays at 300. Model 580 ignores both options, and an unknown or missing model number
// counts as 470.
TEST(JobInfoInitialize, ModelAndResolutionRules)
{
    const std::string color2 = PickOne("ResolutionColor", "X", {{"X", "2"}});
    auto mono = [](const char* code) { return PickOne("ResolutionMono", "X", {{"X", code}}); };
    struct Sizes {
        int printer;
        unsigned colorY, monoY;
        int modeColor, modeMono;
        int colorW, colorH, monoW, monoH;
    };
    // Returns a check that holds its own copy of the expected sizes, so the std::function kept in
    // the case list stays valid after expect returns.
    auto expect = [](Sizes s) {
        return [s](const JobInfo& j) {
            EXPECT_EQ(j.Printer(), s.printer);
            EXPECT_EQ(j.ResColorY(), s.colorY);
            EXPECT_EQ(j.ResMonoY(), s.monoY);
            EXPECT_EQ(j.DpiModeColor(), s.modeColor);
            EXPECT_EQ(j.DpiModeMono(), s.modeMono);
            EXPECT_EQ(j.OutputColorWidth(), s.colorW);
            EXPECT_EQ(j.OutputColorHeight(), s.colorH);
            EXPECT_EQ(j.OutputMonoWidth(), s.monoW);
            EXPECT_EQ(j.OutputMonoHeight(), s.monoH);
        };
    };
    // Trace for "470 mono 4": 300 dpi becomes 1200, mode 4, and the mono height is 1016 * 1200 /
    // 300 = 4064.
    RunInitCases({
        {"470 defaults", 470, "", "", expect({470, 300, 300, 1, 1, 656, 1016, 656, 1016})},
        {"470 colour 2, mono 2", 470, color2 + mono("2"), "", expect({470, 600, 600, 2, 2, 656, 2032, 656, 2032})},
        {"470 mono 3 has the base mode", 470, mono("3"), "", expect({470, 300, 900, 1, 1, 656, 1016, 656, 3048})},
        {"470 mono 4", 470, mono("4"), "", expect({470, 300, 1200, 1, 4, 656, 1016, 656, 4064})},
        {"470 colour 0 and 3 stay 300", 470, PickOne("ResolutionColor", "X", {{"X", "3"}, {"Y", "0"}}), "",
         expect({470, 300, 300, 1, 1, 656, 1016, 656, 1016})},
        {"470 colour 0 by the job", 470, PickOne("ResolutionColor", "X", {{"X", "2"}, {"Y", "0"}}), "ResolutionColor=Y",
         expect({470, 300, 300, 1, 1, 656, 1016, 656, 1016})},
        {"470 mono 5 stays 300", 470, mono("5"), "", expect({470, 300, 300, 1, 1, 656, 1016, 656, 1016})},
        {"6900 follows the 470 rules", 6900, color2 + mono("4"), "", expect({6900, 600, 1200, 2, 4, 656, 2032, 656, 4064})},
        {"580 ignores both options", 580, color2 + mono("4"), "", expect({580, 600, 600, 0, 0, 1324, 2112, 1324, 2112})},
        {"model 999 counts as 470", 999, color2, "", expect({470, 600, 300, 2, 1, 656, 2032, 656, 1016})},
        {"no model number counts as 470", 0, mono("2"), "", expect({470, 300, 600, 1, 2, 656, 1016, 656, 2032})},
    });
    // Model 471 is reported as its own printer code and is not folded into 470.
    Ppd rw(Model(471), "");
    JobInfo info(rw.get(), "1");
    EXPECT_EQ(info.Printer(), 471);
}

// The job id text is read as a leading decimal number: "010" gives 10 and " 7x" gives 7, while
// text with no leading digit, empty text or null gives 0.
TEST(JobInfoInitialize, JobIdText)
{
    Ppd ppd(Model(470), "");
    const std::pair<const char*, int> ids[] = {{"123", 123}, {"010", 10}, {" 7x", 7}, {"abc", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& id : ids) {
        JobInfo info(ppd.get(), id.first);
        EXPECT_EQ(info.ID(), id.second) << (id.first ? id.first : "(null)");
    }
}

// ---- pages, sides and sizes -------------------------------------------------

TEST(JobInfoPages, SidesCardEndsAndRotation)
{
    struct PageCase {
        const char* duplex;
        const char* rotation;
        int page;
        int side;
        bool cardEnd;
        bool rotate;
    };
    // In simplex every page is side 0 and ends a card. In duplex, odd pages are side 0 and do not
    // end the card, while even pages are side 1 and do. Rotation 1 turns side 0, 2 turns side 1
    // and 3 turns both, so in simplex 1 and 3 rotate every page and 2 rotates none; 9 rotates
    // nothing.
    const PageCase cases[] = {
        {"0", "0", 1, 0, true, false},  {"0", "1", 1, 0, true, true},   {"0", "1", 2, 0, true, true},
        {"0", "2", 1, 0, true, false},  {"0", "2", 2, 0, true, false},  {"0", "3", 2, 0, true, true},
        {"1", "1", 1, 0, false, true},  {"1", "1", 2, 1, true, false},  {"1", "2", 1, 0, false, false},
        {"1", "2", 2, 1, true, true},   {"1", "3", 3, 0, false, true},  {"1", "0", 4, 1, true, false},
        {"1", "9", 2, 1, true, false},
    };
    for (const PageCase& c : cases) {
        Ppd ppd(Model(470), PickOne("DualSidePrinting", "X", {{"X", c.duplex}}) + PickOne("Rotation", "X", {{"X", c.rotation}}));
        JobInfo info(ppd.get(), "1");
        info.SetPage(c.page);
        SCOPED_TRACE(std::string("duplex ") + c.duplex + " rotation " + c.rotation + " page " + std::to_string(c.page));
        EXPECT_EQ(info.CurrentPage(), c.page);
        EXPECT_EQ(info.Side(), c.side);
        EXPECT_EQ(info.IsCardEndPage(), c.cardEnd);
        EXPECT_EQ(info.NeedRotate(), c.rotate);
        // IsOddPage simply follows the page number's parity.
        EXPECT_EQ(info.IsOddPage(), c.page % 2 == 1);
    }
}

// For these cases portrait and landscape input of the same card give the same portrait size.
// Landscape input swaps the resolutions too, so 2032x656 at 300x600 gives 1312x1016. A resolution
// the model does not take gives 0x0, as for 580 at 300 dpi and 470 at 299 dpi, and huge
// resolutions hold at INT_MAX.
TEST(JobInfoPages, StandardInputSize)
{
    struct SizeCase {
        int model;
        unsigned width, height, resX, resY;
        int stdW, stdH;
    };
    const SizeCase cases[] = {
        {470, 656, 1016, 300, 300, 656, 1016},
        {470, 1016, 656, 300, 300, 656, 1016},   // landscape
        {470, 2032, 656, 300, 600, 1312, 1016},  // landscape, resolutions swap
        {470, 656, 2032, 300, 600, 656, 2032},
        {471, 648, 1016, 300, 300, 648, 1016},
        {6900, 656, 1016, 300, 300, 656, 1016},
        {580, 1324, 2112, 600, 600, 1324, 2112},
        {580, 656, 1016, 300, 300, 0, 0},
        {470, 100, 100, 299, 299, 0, 0},
        // Resolutions no printer has: the sizes hold at INT_MAX, never wrap.
        {470, 8, 4, 4294967295u, 3000000000u, INT_MAX, INT_MAX},
        {580, 8, 4, 4000000000u, 4000000000u, INT_MAX, INT_MAX},
    };
    for (const SizeCase& c : cases) {
        Ppd ppd(Model(c.model), "");
        JobInfo info(ppd.get(), "1");
        // Value-initialised, so every header field the test does not set is zero.
        cups_page_header2_t header{};
        header.cupsWidth = c.width;
        header.cupsHeight = c.height;
        header.HWResolution[0] = c.resX;
        header.HWResolution[1] = c.resY;
        info.SetHeader(&header);
        SCOPED_TRACE(std::to_string(c.model) + ": " + std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(info.StdInputWidth(), c.stdW);
        EXPECT_EQ(info.StdInputHeight(), c.stdH);
    }
}

// A copy keeps its own page (copy stays at 1 while master moves to 2), but it still reads the
// caller's header object: raising the vertical resolution to 600 afterwards makes the copy report
// 2032. The header therefore has to outlive every copy that reads it.
TEST(JobInfoPages, CopiesShareTheHeaderButKeepTheirPage)
{
    Ppd ppd(Model(470), "");
    JobInfo master(ppd.get(), "1");
    cups_page_header2_t header{};
    header.cupsWidth = 656;
    header.cupsHeight = 1016;
    header.HWResolution[0] = header.HWResolution[1] = 300;
    master.SetHeader(&header);
    master.SetPage(1);
    JobInfo copy = master;
    master.SetPage(2);
    header.HWResolution[1] = 600;
    header.cupsHeight = 2032;
    EXPECT_EQ(copy.CurrentPage(), 1);
    EXPECT_EQ(copy.StdInputHeight(), 2032);
    EXPECT_EQ(copy.KValidMaskPath(), "/opt/korvan/card470_driver/bin/kValid.bmp");
}

// ---- folders ------------------------------------------------------------------

TEST(JobInfoFolders, ConfigFolderAndMaskPath)
{
    struct FolderCase {
        int model;
        const char* folder;
    };
    // An unrecognised model such as 12 falls back to the 470 folder.
    const FolderCase cases[] = {
        {470, "/opt/korvan/card470_driver/bin/"},
        {471, "/opt/korvan/g470rw_driver/bin/"},
        {580, "/opt/korvan/card580_driver/bin/"},
        {6900, "/opt/korvan/card6900_driver/bin/"},
        {12, "/opt/korvan/card470_driver/bin/"},
    };
    for (const FolderCase& c : cases) {
        // Duplex is marked so that page 2 is the back side, which selects kValidR.bmp instead of
        // kValid.bmp.
        Ppd ppd(Model(c.model), PickOne("DualSidePrinting", "X", {{"X", "1"}}));
        JobInfo info(ppd.get(), "1");
        EXPECT_EQ(info.ConfigFolder(), c.folder);
        info.SetPage(1);
        EXPECT_EQ(info.KValidMaskPath(), std::string(c.folder) + "kValid.bmp");
        info.SetPage(2);
        EXPECT_EQ(info.KValidMaskPath(), std::string(c.folder) + "kValidR.bmp");
    }
    // Without a PPD there is no folder, only an empty string.
    EXPECT_EQ(JobInfo().ConfigFolder(), "");

    Ppd ppd(Model(471), "");
    JobInfo info(ppd.get(), "1");
    // SetConfigRoot is static and is prefixed to the folder of objects built before the call; it
    // is reset to empty so later tests see plain paths.
    JobInfo::SetConfigRoot("/tmp/kvroot");
    EXPECT_EQ(info.ConfigFolder(), "/tmp/kvroot/opt/korvan/g470rw_driver/bin/");
    JobInfo::SetConfigRoot("");
    EXPECT_EQ(info.ConfigFolder(), "/opt/korvan/g470rw_driver/bin/");
}

}  // namespace
