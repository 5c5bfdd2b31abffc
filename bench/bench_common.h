// Shared pieces of the benchmarks: the models and their ribbons, and real
// raster made by cupsfilter from the sample card.
#ifndef KV_BENCH_COMMON_H
#define KV_BENCH_COMMON_H

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "real_raster.h"

namespace kvbench {

struct Model {
    int code;
    const char* name;
    const char* ppd;  // in ppd/
    int dpi;
};

const Model kModels[] = {
    {470, "G470C", "korvan-g470c.ppd", 300},
    {580, "V580", "korvan-v580.ppd", 600},
    {471, "G470RW", "korvan-g470rw.ppd", 300},
    {6900, "DA6900", "korvan-da6900.ppd", 300},
};

struct Ribbon {
    int code;  // the "Rbn" option
    const char* name;
};

// The ribbons that have an object of their own; the G470RW has its one
// rewritable ribbon whatever the option says.
const Ribbon kColourRibbons[] = {
    {0, "YMCK"}, {2, "YMCKHalf"}, {4, "YMCKO"}, {13, "YMCKOHalf"}, {10, "K"},
};
const Ribbon kRewritable{-1, "RW"};

inline std::vector<Ribbon> RibbonsOf(const Model& m)
{
    if (m.code == 471) return {kRewritable};
    return std::vector<Ribbon>(std::begin(kColourRibbons), std::end(kColourRibbons));
}

inline std::string PpdPath(const Model& m)
{
    return std::string(KV_PPD_DIR) + "/" + m.ppd;
}

inline std::string JobOptions(const Ribbon& r, bool cms)
{
    std::string o = cms ? "CMS=1" : "CMS=0";
    if (r.code >= 0) o += " Rbn=" + std::to_string(r.code);
    return o;
}

// A folder of the benchmark's own for the raster files, removed at exit.
class Scratch {
public:
    static Scratch& Get()
    {
        static Scratch s;
        return s;
    }
    const std::string& Dir() const { return dir_; }

    // One page of the sample card for the model's PPD; empty on failure.
    std::string Page(const Model& m, const std::string& picture = "id-card.png")
    {
        const std::string key = std::string(m.name) + "-" + picture;
        auto it = pages_.find(key);
        if (it != pages_.end()) return it->second;
        const std::string out = dir_ + "/" + key + ".ras";
        if (dir_.empty() ||
            !kvtest::MakeRaster(PpdPath(m), std::string(KV_SAMPLES_DIR) + "/" + picture, out))
            return "";
        pages_[key] = out;
        return out;
    }

    // A job of count pages, alternating the sample card and a second design.
    std::string Job(const Model& m, int count)
    {
        const std::string key = std::string(m.name) + "-job" + std::to_string(count);
        auto it = pages_.find(key);
        if (it != pages_.end()) return it->second;
        const std::string front = Page(m);
        const std::string back = Page(m, "card-landscape.png");
        if (front.empty() || back.empty()) return "";
        std::vector<std::string> pages;
        for (int i = 0; i < count; ++i) pages.push_back(i % 2 == 0 ? front : back);
        const std::string out = dir_ + "/" + key + ".ras";
        if (!kvtest::JoinRaster(pages, out)) return "";
        pages_[key] = out;
        return out;
    }

private:
    Scratch()
    {
        char name[] = "/tmp/kvbench-XXXXXX";
        if (mkdtemp(name) != nullptr) dir_ = name;
    }
    ~Scratch()
    {
        if (!dir_.empty() && system(("rm -rf '" + dir_ + "'").c_str()) != 0) return;
    }

    std::string dir_;
    std::map<std::string, std::string> pages_;
};

}  // namespace kvbench

#endif
