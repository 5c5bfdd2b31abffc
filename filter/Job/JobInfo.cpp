/*
 * Turns a queue's PPD options into one job's settings and derives page sizes and data paths from
 * them. Each option gives the leading number of its marked or default choice, which is taken only
 * inside that option's range; otherwise a fixed default stays, and every result is logged. After
 * Initialize, SetHeader and SetPage supply the current raster header and page number: the page
 * picks the front or back side, and the header drives the input sizes, which are 0 until a header
 * is set. Card dot sizes come from ModelOf(printer).card, and paths join s_configRoot to the
 * model's data folder.
 */
#include "Job/JobInfo.h"

#include "Log/ILogManager.h"
#include "kvpl.h"
#include "models.h"

#include <climits>
#include <cstdlib>

namespace {

// Decimal number at the start of a text: white space and one sign may lead,
// no digit gives 0; a number too large for an int is held at its limit.
int LeadingNumber(const char* text)
{
    if (text == nullptr) return 0;
    // Only base 10 is read, so "12abc" gives 12 and "abc" gives 0; the clamps below matter where
    // long is wider than int.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Negative values count as huge ones, so they lie outside every range.
bool InRange(int v, unsigned lo, unsigned hi)
{
    // A missing option arrives as -1, becomes UINT_MAX here and fails every range, so the caller's
    // default stays.
    unsigned u = static_cast<unsigned>(v);
    return u >= lo && u <= hi;
}

}  // namespace

// Starts empty, so ConfigFolder returns the model's folder as it stands until SetConfigRoot
// changes it.
std::string JobInfo::s_configRoot;

// Every number starts at 0 and every flag at false; the mask names stay empty until Initialize
// sets them.
JobInfo::JobInfo()
    : pageHeader(nullptr), jobId(0), duplex(0), rotate(0), printer(0), dpiModeColor(0),
      dpiModeMono(0), HWResColor{0, 0}, HWResMono{0, 0}, rbnType(0), page(0), split(false),
      cardType(0), cms(false), bidi(false), MonoPrint(false), rwHalftone(0), rwCardType(0),
      rwCardInput(0), rwCardOutput(0), rwPtrTemp(0), rwSpeed(0), rwEraseTemp(0), rwErasing{0, 0},
      da6900PrintArea(0), da6900PrintAreaB(0), da6900MarginOfNonErasable{0, 0},
      da6900MarginOfErasable{0, 0}, da6900HorOffsetOfErasable{0, 0}, da6900VerOffsetOfErasable{0, 0}
{
}

JobInfo::JobInfo(ppd_file_t* ppd, const char* jobId) : JobInfo()
{
    Initialize(ppd, jobId);
}

int JobInfo::GetOptionChoiceIndex(const char* keyword, ppd_file_t* ppd)
{
    if (keyword == nullptr || ppd == nullptr) return -1;
    // A marked choice wins; only an option with none falls back to its default choice.
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
    if (choice == nullptr) {
        ppd_option_t* option = ppdFindOption(ppd, keyword);
        if (option == nullptr) return -1;
        choice = ppdFindChoice(option, option->defchoice);
        if (choice == nullptr) return -1;
    }
    // A choice code such as "2" gives 2, and a null code gives 0.
    return LeadingNumber(choice->code);
}

void JobInfo::Initialize(ppd_file_t* ppd, const char* jobIdText)
{
    KV_LOG(LOG_DEBUG, "jobinfo Initialize in, ppd: %p, jobId: %s", static_cast<void*>(ppd),
           jobIdText ? jobIdText : "");

    // The header of an earlier page is dropped, so SetHeader must be called again before
    // StdInputWidth or StdInputHeight are used.
    pageHeader = nullptr;
    jobId = LeadingNumber(jobIdText);
    KV_LOG(LOG_DEBUG, "Job id is:%d", jobId);

    int v;

    duplex = 0;
    // Any index outside 0..1 leaves the job simplex.
    v = GetOptionChoiceIndex("DualSidePrinting", ppd);
    if (InRange(v, 0, 1)) duplex = v;
    KV_LOG(LOG_DEBUG, "DualSidePrinting idx:%d, duplex:%d", v, duplex);

    rotate = ROTATE_NONE;
    v = GetOptionChoiceIndex("Rotation", ppd);
    if (InRange(v, 0, 3)) rotate = v;
    KV_LOG(LOG_DEBUG, "Rotation idx:%d, rotate:%d", v, rotate);

    // A null PPD gives model 0; any code IsModelCode rejects falls back to the G470C.
    int model = ppd ? ppd->model_number : 0;
    printer = MODEL_G470C;
    if (IsModelCode(model)) printer = model;
    KV_LOG(LOG_DEBUG, "Printer idx:%d, printer:%d", model, printer);

    // Neither resolution option is read on the V580 and the G470RW; their
    // log lines then show -1.
    int vColor = -1;
    int vMono = -1;
    if (printer == MODEL_V580) {
        dpiModeColor = dpiModeMono = DPI_MODE_XY2;
        HWResColor[0] = HWResColor[1] = 600;
        HWResMono[0] = HWResMono[1] = 600;
    } else if (printer != MODEL_G470RW) {
        HWResColor[0] = HWResColor[1] = 300;
        vColor = GetOptionChoiceIndex("ResolutionColor", ppd);
        // Only the Y resolution follows the choice, and X stays 300: choice 2 gives 300 x 600,
        // which is DPI_MODE_Y2.
        if (InRange(vColor, 1, 2)) HWResColor[1] = 300 * static_cast<unsigned>(vColor);
        HWResMono[0] = HWResMono[1] = 300;
        vMono = GetOptionChoiceIndex("ResolutionMono", ppd);
        // Mono choices 1..4 give 300, 600, 900 and 1200 dots in Y; for example, 4 gives 1200 and
        // DPI_MODE_Y4.
        if (InRange(vMono, 1, 4)) HWResMono[1] = 300 * static_cast<unsigned>(vMono);
        // 300 x 900 has no mode of its own and goes out as the base mode.
        dpiModeColor = (HWResColor[1] == 600) ? DPI_MODE_Y2 : DPI_MODE_BASE;
        if (HWResMono[1] == 600)
            dpiModeMono = DPI_MODE_Y2;
        else if (HWResMono[1] == 1200)
            dpiModeMono = DPI_MODE_Y4;
        else
            dpiModeMono = DPI_MODE_BASE;
    }
    KV_LOG(LOG_DEBUG, "dpiModeColor :%d, dpiModeMono: %d", dpiModeColor, dpiModeMono);
    KV_LOG(LOG_DEBUG, "ResolutionColor idx:%d, HWResColor[0]:%d, HWResColor[1]:%d", vColor,
           static_cast<int>(HWResColor[0]), static_cast<int>(HWResColor[1]));
    KV_LOG(LOG_DEBUG, "ResolutionMono idx:%d, HWResMono[0]:%d, HWResMono[1]:%d", vMono,
           static_cast<int>(HWResMono[0]), static_cast<int>(HWResMono[1]));

    // Indices 0..23 are taken as the ribbon type; anything else keeps YMCKO.
    rbnType = RBN_YMCKO;
    v = GetOptionChoiceIndex("Rbn", ppd);
    if (InRange(v, 0, 23)) rbnType = v;
    KV_LOG(LOG_DEBUG, "rbnType idx:%d, rbnType:%d", v, rbnType);

    split = false;
    KV_LOG(LOG_DEBUG, "split :%d,", split ? 1 : 0);
    cardType = 0;
    KV_LOG(LOG_DEBUG, "cardType :%d", cardType);

    // Colour management stays on unless the option is present with index 0.
    cms = true;
    v = GetOptionChoiceIndex("CMS", ppd);
    if (InRange(v, 0, 1)) cms = (v == 1);
    KV_LOG(LOG_DEBUG, "CMS idx:%d, cms:%d", v, cms ? 1 : 0);

    bidi = false;
    v = GetOptionChoiceIndex("Bidi", ppd);
    if (InRange(v, 0, 1)) bidi = (v == 1);
    KV_LOG(LOG_DEBUG, "Bidirection idx:%d, bidi:%d", v, bidi ? 1 : 0);

    MonoPrint = false;
    v = GetOptionChoiceIndex("MonoPrint", ppd);
    if (InRange(v, 0, 1)) MonoPrint = (v == 1);
    KV_LOG(LOG_DEBUG, "Monochrome Print idx:%d, MonoPrint:%d", v, MonoPrint ? 1 : 0);

    // The remaining options are plain integers: a default, a range, a line.
    struct IntOption {
        const char* keyword;
        int* field;
        unsigned lo, hi;
        int shift;  // added to an accepted value
        int def;
        const char* format;
    };
    const IntOption options[] = {
        {"CardType", &rwCardType, 0, 5, 0, 0, "Card Type idx:%d, rwCardType:%d"},
        {"CardInput", &rwCardInput, 0, 2, 0, 0, "Card Input idx:%d, rwCardInput:%d"},
        {"CardOutput", &rwCardOutput, 0, 1, 0, 0, "Card Output idx:%d, rwCardOutput:%d"},
        {"PrintTemp", &rwPtrTemp, 0, 20, 0, 10, "Printing Temperature idx:%d, rwPtrTemp:%d"},
        {"Speed", &rwSpeed, 0, 20, 0, 10, "Speed idx:%d, rwSpeed:%d"},
        {"ErasingTemp", &rwEraseTemp, 0, 20, 0, 10, "Erasing Temperature idx:%d, rwEraseTemp:%d"},
        {"Halftone", &rwHalftone, 0, 2, 0, HALFTONE_DIFFUSION, "RW halftone idx:%d, rwHalftone:%d"},
        {"Erase", &rwErasing[0], 0, 5, 0, 0, "RW erasing front idx:%d, rwErasing:%d"},
        {"EraseBack", &rwErasing[1], 0, 6, 0, 0, "RW erasing back idx:%d, rwErasingR:%d"},
        {"PrintArea", &da6900PrintArea, 0, 2, 0, PRINT_AREA_BOTH,
         "DA6900 PrintArea idx:%d, da6900PrintArea:%d"},
        {"PrintAreaB", &da6900PrintAreaB, 0, 2, 0, PRINT_AREA_BOTH,
         "DA6900 PrintArea Back idx:%d, da6900PrintAreaB:%d"},
        {"MarginOfNonErasable", &da6900MarginOfNonErasable[0], 0, 30, 0, 2,
         "MarginOfNonErasable front idx:%d, da6900MarginOfNonErasable:%d"},
        {"MarginOfNonErasableB", &da6900MarginOfNonErasable[1], 0, 30, 0, 2,
         "MarginOfNonErasable back idx:%d, da6900MarginOfNonErasable:%d"},
        {"MarginOfErasable", &da6900MarginOfErasable[0], 0, 30, 0, 2,
         "MarginOfErasable front idx:%d, da6900MarginOfErasable:%d"},
        {"MarginOfErasableB", &da6900MarginOfErasable[1], 0, 30, 0, 2,
         "MarginOfErasable back idx:%d, da6900MarginOfErasable:%d"},
        {"HorOffsetOfErasable", &da6900HorOffsetOfErasable[0], 0, 60, -30, 0,
         "HorOffsetOfErasable front idx:%d, da6900HorOffsetOfErasable:%d"},
        {"HorOffsetOfErasableB", &da6900HorOffsetOfErasable[1], 0, 60, -30, 0,
         "HorOffsetOfErasable back idx:%d, da6900HorOffsetOfErasable:%d"},
        {"VerOffsetOfErasable", &da6900VerOffsetOfErasable[0], 0, 60, -30, 0,
         "VerOffsetOfErasable front idx:%d, da6900VerOffsetOfErasable:%d"},
        {"VerOffsetOfErasableB", &da6900VerOffsetOfErasable[1], 0, 60, -30, 0,
         "VerOffsetOfErasable back idx:%d, da6900VerOffsetOfErasable:%d"},
    };
    // The default is written first, so an index outside the range leaves it. The shift recentres
    // offsets: a choice of 0..60 becomes -30..30, so 45 gives 15.
    for (const IntOption& o : options) {
        *o.field = o.def;
        v = GetOptionChoiceIndex(o.keyword, ppd);
        if (InRange(v, o.lo, o.hi)) *o.field = v + o.shift;
        // Each table format takes two ints: the raw index and the stored value.
        KV_LOG(LOG_DEBUG, o.format, v, *o.field);
    }

    // Index 0 is the front side's mask and index 1 the back side's, as chosen by Side().
    kValidMask[0] = "kValid.bmp";
    kValidMask[1] = "kValidR.bmp";
}

bool JobInfo::NeedRotate() const
{
    // Side() is 1 only for even pages of a duplex job, so ROTATE_FRONT turns simplex pages and odd
    // pages, and ROTATE_BACK turns only even duplex pages.
    switch (rotate) {
    case ROTATE_NONE: return false;
    case ROTATE_FRONT: return Side() == 0;
    case ROTATE_BACK: return Side() == 1;
    case ROTATE_BOTH: return true;
    // A rotate value outside the enum means no rotation.
    default: return false;
    }
}

namespace {

// dots for each whole step of resolution; a resolution no printer has holds
// the size at INT_MAX rather than letting it wrap.
int Dots(unsigned resolution, unsigned step, unsigned dots)
{
    // The division truncates first: with step 300, resolution 600 gives 2 * dots and 450 gives 1 *
    // dots. The 64-bit product is then clamped.
    const unsigned long long v = static_cast<unsigned long long>(resolution / step) * dots;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

int JobInfo::PanelWidth(unsigned resX) const
{
    // Both panel sizes use the same per-model step and differ only in the card's dot count.
    const CardDots& card = ModelOf(printer).card;
    return Dots(resX, card.step, card.width);
}

int JobInfo::PanelHeight(unsigned resY) const
{
    const CardDots& card = ModelOf(printer).card;
    return Dots(resY, card.step, card.height);
}

// A landscape page is turned to portrait later, so its resolutions swap.
int JobInfo::StdInputWidth() const
{
    if (pageHeader == nullptr) return 0;
    // The width uses the Y resolution when the raster is wider than tall, because the page is
    // turned to portrait later.
    bool landscape = pageHeader->cupsWidth > pageHeader->cupsHeight;
    return PanelWidth(landscape ? pageHeader->HWResolution[1] : pageHeader->HWResolution[0]);
}

int JobInfo::StdInputHeight() const
{
    if (pageHeader == nullptr) return 0;
    bool landscape = pageHeader->cupsWidth > pageHeader->cupsHeight;
    return PanelHeight(landscape ? pageHeader->HWResolution[0] : pageHeader->HWResolution[1]);
}

// Output sizes use the job's panel resolutions, not the raster header's.
int JobInfo::OutputColorWidth() const { return PanelWidth(HWResColor[0]); }
int JobInfo::OutputColorHeight() const { return PanelHeight(HWResColor[1]); }
int JobInfo::OutputMonoWidth() const { return PanelWidth(HWResMono[0]); }
int JobInfo::OutputMonoHeight() const { return PanelHeight(HWResMono[1]); }

std::string JobInfo::ConfigFolder() const
{
    // A model with no data folder gets an empty path rather than the bare root.
    const char* folder = ModelOf(printer).dataFolder;
    if (folder == nullptr) return std::string();
    return s_configRoot + folder;
}

std::string JobInfo::KValidMaskPath() const
{
    // The file name follows the current side, so SetPage must come before this call.
    return ConfigFolder() + kValidMask[Side()];
}

void JobInfo::SetConfigRoot(const std::string& root)
{
    // The member is static, so the new root applies to every JobInfo, including those already
    // built.
    s_configRoot = root;
}
