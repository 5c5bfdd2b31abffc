// Real CUPS raster for whole-filter runs: pages made by the cups-filters
// programs from the sample pictures, and jobs of several pages joined from
// them.
#ifndef KV_TESTS_SUPPORT_REAL_RASTER_H
#define KV_TESTS_SUPPORT_REAL_RASTER_H

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

inline bool HaveCupsfilter()
{
    return access("/usr/sbin/cupsfilter", X_OK) == 0;
}

// One raster page of the picture, as cupsfilter makes it for the PPD.
inline bool MakeRaster(const std::string& ppd, const std::string& picture, const std::string& out)
{
    const std::string cmd = "timeout 60 cupsfilter -p '" + ppd +
                            "' -m application/vnd.cups-raster '" + picture + "' > '" + out +
                            "' 2>/dev/null";
    return system(cmd.c_str()) == 0;
}

// A copy of the PPD whose card size is turned: the cups-filters programs
// then make landscape pages, wider than high.
inline bool WriteLandscapePpd(const std::string& ppd, const std::string& out)
{
    std::ifstream in(ppd);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string portrait[] = {"157.45 243.85", "158.89 253.45"};
    for (const std::string& p : portrait) {
        const size_t blank = p.find(' ');
        const std::string turned = p.substr(blank + 1) + " " + p.substr(0, blank);
        for (size_t at = s.find(p); at != std::string::npos; at = s.find(p, at + turned.size()))
            s.replace(at, p.size(), turned);
    }
    std::ofstream o(out);
    o << s;
    return static_cast<bool>(o);
}

// Writes one stream holding the first page of each raster file, in order,
// uncompressed or in another write mode of CUPS raster.
inline bool JoinRaster(const std::vector<std::string>& pages, const std::string& out,
                       cups_mode_t mode = CUPS_RASTER_WRITE)
{
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) return false;
    cups_raster_t* w = cupsRasterOpen(outFd, mode);
    bool ok = w != nullptr;
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        int inFd = open(pages[i].c_str(), O_RDONLY | O_CLOEXEC);
        cups_raster_t* r = inFd >= 0 ? cupsRasterOpen(inFd, CUPS_RASTER_READ) : nullptr;
        cups_page_header2_t h;
        ok = r != nullptr && cupsRasterReadHeader2(r, &h) != 0 && cupsRasterWriteHeader2(w, &h) != 0;
        std::vector<unsigned char> row(ok ? h.cupsBytesPerLine : 0);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y)
            ok = cupsRasterReadPixels(r, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine &&
                 cupsRasterWritePixels(w, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        if (r) cupsRasterClose(r);
        if (inFd >= 0) close(inFd);
    }
    if (w) cupsRasterClose(w);
    close(outFd);
    return ok;
}

}  // namespace kvtest

#endif
