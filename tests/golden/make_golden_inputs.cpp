// make_golden_inputs [FOLDER]: makes the golden jobs' raster pages anew
// with cupsfilter from the sample pictures and writes them into FOLDER
// (the source tree's tests/golden/inputs/ when none is given), in CUPS
// raster's compressed form. Each file, expanded again, must give back the
// very bytes cupsfilter wrote, or the program fails.
//
// New inputs change the recordings' page lines, and perhaps more: record
// them anew afterwards with KV_GOLDEN_RECORD=1 build/tests/golden/test_golden.
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_jobs.h"
#include "kvemu.h"
#include "real_raster.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Copies every page of the raster stream in into out, written in the given
// mode; pages counts them.
bool CopyRaster(const std::string& in, const std::string& out, cups_mode_t mode, int& pages)
{
    pages = 0;
    int inFd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    cups_raster_t* r = inFd >= 0 ? cupsRasterOpen(inFd, CUPS_RASTER_READ) : nullptr;
    cups_raster_t* w = outFd >= 0 ? cupsRasterOpen(outFd, mode) : nullptr;
    bool ok = r != nullptr && w != nullptr;
    cups_page_header2_t h;
    while (ok && cupsRasterReadHeader2(r, &h) != 0) {
        ok = cupsRasterWriteHeader2(w, &h) != 0;
        std::vector<unsigned char> row(ok ? h.cupsBytesPerLine : 0);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y)
            ok = cupsRasterReadPixels(r, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine &&
                 cupsRasterWritePixels(w, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        ++pages;
    }
    if (r) cupsRasterClose(r);
    if (w) cupsRasterClose(w);
    if (inFd >= 0) close(inFd);
    if (outFd >= 0 && close(outFd) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        fprintf(stderr, "usage: make_golden_inputs [FOLDER]\n");
        return 2;
    }
    const std::string folder = argc == 2 ? argv[1] : KV_GOLDEN_INPUTS;
    if (!kvtest::HaveCupsfilter()) {
        fprintf(stderr, "make_golden_inputs: /usr/sbin/cupsfilter is not installed\n");
        return 1;
    }
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        perror(("make_golden_inputs: " + folder).c_str());
        return 1;
    }
    char name[] = "/tmp/kvgolden-make-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        perror("make_golden_inputs: mkdtemp");
        return 1;
    }
    const std::string scratch = name;

    printf("into %s:\n", folder.c_str());
    bool ok = true;
    int n = 0;
    for (const golden::Page& p : golden::DistinctPages()) {
        const std::string base = scratch + "/" + std::to_string(n++);
        std::string ppd = std::string(KV_PPD_DIR) + "/" + p.ppd;
        if (p.landscape) {
            ok = kvtest::WriteLandscapePpd(ppd, base + ".ppd");
            ppd = base + ".ppd";
        }
        std::string picture = std::string(KV_SAMPLES_DIR) + "/" + p.picture;
        if (ok && golden::IsWhite(p)) {
            kvemu::Picture white;
            white.width = 328;
            white.height = 508;
            white.grey.assign(static_cast<size_t>(white.width) * white.height, 255);
            picture = base + ".png";
            ok = kvemu::writePng(picture, white);
        }
        const std::string made = base + ".ras";
        const std::string file = folder + "/" + golden::InputName(p);
        int pages = 0, again = 0;
        if (!ok || !kvtest::MakeRaster(ppd, picture, made)) {
            fprintf(stderr, "cupsfilter failed for %s on %s\n", p.picture, p.ppd);
            ok = false;
        } else if (!CopyRaster(made, file, CUPS_RASTER_WRITE_COMPRESSED, pages) || pages != 1) {
            fprintf(stderr, "%s: could not write it (%d pages from cupsfilter)\n", file.c_str(),
                    pages);
            ok = false;
        } else if (!CopyRaster(file, base + ".back", CUPS_RASTER_WRITE, again) || again != 1 ||
                   ReadFile(base + ".back") != ReadFile(made)) {
            fprintf(stderr, "%s: expanded again, it is not what cupsfilter wrote\n", file.c_str());
            ok = false;
        } else {
            printf("%-36s %8zu bytes, %8zu expanded\n", golden::InputName(p).c_str(),
                   ReadFile(file).size(), ReadFile(made).size());
        }
        if (!ok) break;
    }
    if (system(("rm -rf '" + scratch + "'").c_str()) != 0)
        fprintf(stderr, "make_golden_inputs: could not remove %s\n", scratch.c_str());
    return ok ? 0 : 1;
}
