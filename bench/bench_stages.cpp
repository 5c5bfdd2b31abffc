// The stages of one card side, in the filter's own code, for every model
// and ribbon, with colour correction on and off:
//   ReadPage  the page's pixels from the raster stream into the page image
//   Render    the model's page preparation (Render*::RenderPage)
//   Planes    the ribbon object and its planes (CardPrinter::SetRibbon)
//   Send      the side's card sequence and panels into /dev/null (Print)
// The log is not started here, so the log calls cost nothing: these are the
// figures of the computation alone. bench_filter measures the whole filter.
#include <benchmark/benchmark.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Image/ximage.h"
#include "Printer/Printer470RW.h"
#include "Printer/Printer6900.h"
#include "Printer/PrinterG470C.h"
#include "Printer/PrinterV580.h"
#include "RasterProc.h"
#include "Render/Render470.h"
#include "Render/Render470RW.h"
#include "Render/Render580.h"
#include "Render/Render6900.h"
#include "bench_common.h"
#include "common.h"
#include "job_helpers.h"

using namespace kvbench;

namespace {

// The printer and render classes of a model code, as the job driver picks them.
std::unique_ptr<CardPrinter> MakePrinter(const JobInfo& info)
{
    switch (info.Printer()) {
    case 471: return std::make_unique<Printer470RW>(info);
    case 580: return std::make_unique<PrinterV580>(info);
    case 6900: return std::make_unique<Printer6900>(info);
    default: return std::make_unique<PrinterG470C>(info);
    }
}

std::unique_ptr<Render> MakeRender(const JobInfo& info)
{
    switch (info.Printer()) {
    case 471: return std::make_unique<Render470RW>(info);
    case 580: return std::make_unique<Render580>(info);
    case 6900: return std::make_unique<Render6900>(info);
    default: return std::make_unique<Render470>(info);
    }
}

// The raster stream of one page, open at its pixels.
class RasterPage {
public:
    explicit RasterPage(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          raster_(fd_ >= 0 ? cupsRasterOpen(fd_, CUPS_RASTER_READ) : nullptr)
    {
        ok_ = raster_ != nullptr && cupsRasterReadHeader2(raster_, &header_) != 0;
    }
    ~RasterPage()
    {
        if (raster_ != nullptr) cupsRasterClose(raster_);
        if (fd_ >= 0) close(fd_);
    }
    RasterPage(const RasterPage&) = delete;
    RasterPage& operator=(const RasterPage&) = delete;

    bool ok() const { return ok_; }
    cups_raster_t* raster() const { return raster_; }
    const cups_page_header2_t& header() const { return header_; }

private:
    int fd_;
    cups_raster_t* raster_;
    cups_page_header2_t header_{};
    bool ok_ = false;
};

// Job settings of a model, ribbon and colour correction for the first page
// of its sample raster.
struct Side {
    Side(const Model& m, const Ribbon& r, bool cms)
        : job(m.code, JobOptions(r, cms), PpdPath(m)), raster(Scratch::Get().Page(m))
    {
        if (raster.empty()) return;
        RasterPage page(raster);
        if (!page.ok()) return;
        job.header = page.header();
        job.Page(1);
        ok = true;
    }
    kvtest::TestJob job;
    std::string raster;
    bool ok = false;
};

xImage* ReadPixels(const RasterPage& page)
{
    xImage* image = nullptr;
    if (page.ok()) RasterProc::ReadPageImage(page.raster(), page.header(), &image);
    return image;
}

xImage* ReadPage(const std::string& path)
{
    return ReadPixels(RasterPage(path));
}

// The side's page as the render object leaves it.
xImage* RenderedPage(const Side& side)
{
    xImage* page = ReadPage(side.raster);
    if (page != nullptr) MakeRender(side.job.info)->RenderPage(page);
    return page;
}

xImage* CopyOf(xImage& page)
{
    xImage* copy = new xImage();
    page.CopyTo(copy, true);
    return copy;
}

// Standard output goes to /dev/null while it lives.
class NullStdout {
public:
    NullStdout() : saved_(dup(1))
    {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        close(null);
    }
    ~NullStdout()
    {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void BM_ReadPage(benchmark::State& state, Model m)
{
    const std::string path = Scratch::Get().Page(m);
    if (path.empty()) return state.SkipWithError("no raster: cupsfilter failed");
    for (auto _ : state) {
        state.PauseTiming();
        RasterPage page(path);
        state.ResumeTiming();
        xImage* image = ReadPixels(page);
        benchmark::DoNotOptimize(image);
        state.PauseTiming();
        if (image == nullptr) state.SkipWithError("page not read");
        delete image;
        state.ResumeTiming();
    }
}

void BM_Render(benchmark::State& state, Model m, bool cms)
{
    const Side side(m, RibbonsOf(m).front(), cms);
    std::unique_ptr<xImage> master(side.ok ? ReadPage(side.raster) : nullptr);
    if (!master) return state.SkipWithError("no raster: cupsfilter failed");
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<xImage> page(CopyOf(*master));
        state.ResumeTiming();
        MakeRender(side.job.info)->RenderPage(page.get());
    }
}

void BM_Planes(benchmark::State& state, Model m, Ribbon r, bool cms)
{
    const Side side(m, r, cms);
    std::unique_ptr<xImage> master(side.ok ? RenderedPage(side) : nullptr);
    if (!master) return state.SkipWithError("no raster: cupsfilter failed");
    for (auto _ : state) {
        state.PauseTiming();
        xImage* page = CopyOf(*master);
        std::unique_ptr<CardPrinter> printer = MakePrinter(side.job.info);
        printer->SetJobInfo(side.job.info);
        state.ResumeTiming();
        if (!printer->SetRibbon(page)) {
            delete page;
            state.SkipWithError("no ribbon object");
        }
        state.PauseTiming();
        printer.reset();
        state.ResumeTiming();
    }
}

void BM_Send(benchmark::State& state, Model m, Ribbon r, bool cms)
{
    const Side side(m, r, cms);
    xImage* page = side.ok ? RenderedPage(side) : nullptr;
    if (page == nullptr) return state.SkipWithError("no raster: cupsfilter failed");
    std::unique_ptr<CardPrinter> printer = MakePrinter(side.job.info);
    printer->SetJobInfo(side.job.info);
    if (!printer->SetRibbon(page)) {
        delete page;
        return state.SkipWithError("no ribbon object");
    }
    bool sent = true;
    {
        NullStdout null;
        for (auto _ : state) sent = printer->Print() && sent;
    }
    if (!sent) state.SkipWithError("the side was not sent");
}

}  // namespace

int main(int argc, char** argv)
{
    // Memory as the filter keeps it.
    KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    for (const Model& m : kModels) {
        benchmark::RegisterBenchmark(("ReadPage/" + std::string(m.name)).c_str(), BM_ReadPage, m)
            ->Unit(benchmark::kMillisecond);
        for (bool cms : {true, false}) {
            const std::string c = cms ? "/cms" : "/nocms";
            benchmark::RegisterBenchmark(("Render/" + std::string(m.name) + c).c_str(), BM_Render,
                                         m, cms)
                ->Unit(benchmark::kMillisecond);
            for (const Ribbon& r : RibbonsOf(m)) {
                const std::string name = std::string(m.name) + "/" + r.name + c;
                benchmark::RegisterBenchmark(("Planes/" + name).c_str(), BM_Planes, m, r, cms)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("Send/" + name).c_str(), BM_Send, m, r, cms)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
