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
        // One page in, one page out: a second page from cupsfilter would be
        // missing from the expanded file, which then differs.
        if (!ok || !kvtest::MakeRaster(ppd, picture, made)) {
            fprintf(stderr, "cupsfilter failed for %s on %s\n", p.picture, p.ppd);
            ok = false;
        } else if (!kvtest::JoinRaster({made}, file, CUPS_RASTER_WRITE_COMPRESSED)) {
            fprintf(stderr, "%s: could not write it\n", file.c_str());
            ok = false;
        } else if (!kvtest::JoinRaster({file}, base + ".back") ||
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
