// The golden jobs and the raster pages they are made of. The test reads
// each page from inputs/; make_golden_inputs writes those files.
#ifndef KV_TESTS_GOLDEN_GOLDEN_JOBS_H
#define KV_TESTS_GOLDEN_GOLDEN_JOBS_H

#include <cstring>
#include <string>
#include <vector>

namespace golden {

// A raster page: what cupsfilter made of a sample picture for a PPD;
// landscape pages came from the PPD with its card size turned.
struct Page {
    const char* ppd;      // korvan-<model>.ppd
    const char* picture;  // in samples/, or kWhite
    bool landscape;
};

// A white picture of 328 x 508 pixels, made by make_golden_inputs: a side
// without any ink.
const char* const kWhite = "(white)";

inline bool IsWhite(const Page& p) { return strcmp(p.picture, kWhite) == 0; }

// The page's file in inputs/: "<model>[-landscape]-<picture>.ras", for
// instance "g470c-id-card.ras", "v580-landscape-card-landscape.ras".
inline std::string InputName(const Page& p)
{
    std::string model = p.ppd;
    if (model.compare(0, 7, "korvan-") == 0) model.erase(0, 7);
    if (model.size() > 4 && model.compare(model.size() - 4, 4, ".ppd") == 0)
        model.erase(model.size() - 4);
    std::string picture = IsWhite(p) ? "white" : p.picture;
    const size_t dot = picture.rfind('.');
    if (dot != std::string::npos) picture.erase(dot);
    return model + (p.landscape ? "-landscape-" : "-") + picture + ".ras";
}

const Page kG470C{"korvan-g470c.ppd", "id-card.png", false};
const Page kG470CPortrait{"korvan-g470c.ppd", "card-g470c.png", false};
const Page kG470CLandscape{"korvan-g470c.ppd", "card-landscape.png", true};
const Page kG470CWhite{"korvan-g470c.ppd", kWhite, false};
const Page kV580{"korvan-v580.ppd", "id-card.png", false};
const Page kV580Portrait{"korvan-v580.ppd", "card-v580.png", false};
const Page kV580Landscape{"korvan-v580.ppd", "card-landscape.png", true};
const Page kG470RW{"korvan-g470rw.ppd", "card-g470rw.png", false};
const Page kG470RWCard{"korvan-g470rw.ppd", "id-card.png", false};
const Page kDA6900{"korvan-da6900.ppd", "card-landscape.png", false};
const Page kDA6900Card{"korvan-da6900.ppd", "id-card.png", false};

struct Job {
    const char* name;  // also the recording's file name
    const char* ppd;
    int model;
    const char* options;
    std::vector<Page> pages;
};

const Job kJobs[] = {
    // G470C: the defaults are YMCKO with colour correction at 300 x 300 dpi.
    {"g470c-ymcko-default", "korvan-g470c.ppd", 470, "", {kG470C}},
    {"g470c-ymck-nocms", "korvan-g470c.ppd", 470, "Rbn=0 CMS=0", {kG470C}},
    {"g470c-ymckhalf", "korvan-g470c.ppd", 470, "Rbn=2", {kG470CPortrait}},
    {"g470c-ymckohalf-rotation", "korvan-g470c.ppd", 470, "Rbn=13 Rotation=1", {kG470C}},
    {"g470c-konly-mono4-ordered", "korvan-g470c.ppd", 470, "Rbn=10 ResolutionMono=4 Halftone=1",
     {kG470C}},
    {"g470c-monoprint-mono2-ordered", "korvan-g470c.ppd", 470,
     "MonoPrint=1 ResolutionMono=2 Halftone=1", {kG470C}},
    {"g470c-colour2-mono2", "korvan-g470c.ppd", 470, "ResolutionColor=2 ResolutionMono=2",
     {kG470C}},
    {"g470c-colour2-mono4-nocms", "korvan-g470c.ppd", 470,
     "ResolutionColor=2 ResolutionMono=4 CMS=0 Rbn=0", {kG470CPortrait}},
    {"g470c-duplex-rotation", "korvan-g470c.ppd", 470, "DualSidePrinting=1 Rotation=3 Rbn=0",
     {kG470C, kG470CPortrait, kG470C}},
    {"g470c-duplex-white-back", "korvan-g470c.ppd", 470, "DualSidePrinting=1",
     {kG470CPortrait, kG470CWhite}},
    {"g470c-konly-white", "korvan-g470c.ppd", 470, "Rbn=10", {kG470CWhite}},
    {"g470c-landscape-monoprint-threshold", "korvan-g470c.ppd", 470,
     "MonoPrint=1 Halftone=2 CMS=0", {kG470CLandscape}},
    {"g470c-narrow-page", "korvan-g470c.ppd", 470, "Rbn=13", {kG470RWCard}},
    // V580: 600 x 600 dpi, no panel-area commands.
    {"v580-ymcko-default", "korvan-v580.ppd", 580, "", {kV580}},
    {"v580-konly-nocms", "korvan-v580.ppd", 580, "Rbn=10 CMS=0", {kV580Portrait}},
    {"v580-monoprint-ordered", "korvan-v580.ppd", 580, "MonoPrint=1 Halftone=1", {kV580}},
    {"v580-duplex-ymckhalf-rotation", "korvan-v580.ppd", 580,
     "DualSidePrinting=1 Rbn=2 Rotation=2", {kV580, kV580Portrait}},
    {"v580-ymckohalf-landscape", "korvan-v580.ppd", 580, "Rbn=13 CMS=0", {kV580Landscape}},
    // G470RW: image and erase data.
    {"g470rw-default", "korvan-g470rw.ppd", 471, "", {kG470RW}},
    {"g470rw-ordered-iso-cms", "korvan-g470rw.ppd", 471, "Halftone=1 Erase=2 CMS=1",
     {kG470RWCard}},
    {"g470rw-duplex-threshold", "korvan-g470rw.ppd", 471,
     "DualSidePrinting=1 Halftone=2 Erase=4 Rotation=1", {kG470RW, kG470RWCard, kG470RW}},
    // DA6900: colour part and rewritable part of every side.
    {"da6900-default", "korvan-da6900.ppd", 6900, "", {kDA6900}},
    {"da6900-ymck-offsets", "korvan-da6900.ppd", 6900,
     "Rbn=0 Erase=3 HorOffsetOfErasable=Minus12 VerOffsetOfErasable=Plus7 MarginOfErasable=5",
     {kDA6900Card}},
    {"da6900-duplex-areas", "korvan-da6900.ppd", 6900,
     "DualSidePrinting=1 Rbn=13 ResolutionColor=2 Rotation=3 PrintArea=1 PrintAreaB=2 "
     "EraseBack=2 MarginOfNonErasableB=6 CMS=0",
     {kDA6900Card, kDA6900}},
    {"da6900-konly-rwonly", "korvan-da6900.ppd", 6900, "Rbn=10 PrintArea=2 Erase=1", {kDA6900}},
};

// Every distinct page of the jobs, in the order of their first use.
inline std::vector<Page> DistinctPages()
{
    std::vector<Page> pages;
    for (const Job& j : kJobs)
        for (const Page& p : j.pages) {
            bool seen = false;
            for (const Page& q : pages) seen = seen || InputName(q) == InputName(p);
            if (!seen) pages.push_back(p);
        }
    return pages;
}

}  // namespace golden

#endif
