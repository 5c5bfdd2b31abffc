// Fuzz target: arbitrary bytes as the raster stream of one job, through the
// job driver from the header read to the printer data on standard output.
//
// Input: 25 choice bytes (model, then the job's options, one byte each, in
// the order of JobOptions below), then the raster stream.
#include "fuzz_support.h"

#include "Log/ILogManager.h"
#include "RasterProc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// The job's options in CUPS syntax, every option of every model: a PPD
// ignores those it does not offer. Bidi is always off: no printer answers.
std::string JobOptions(kvfuzz::Choices& c)
{
    static const char* const ribbons[] = {"0", "2", "4", "10", "13"};
    static const char* const colour[] = {"1", "2"};
    static const char* const mono[] = {"1", "2", "4"};
    std::string o = "Bidi=0";
    auto add = [&o](const char* key, const std::string& value) {
        o += std::string(" ") + key + "=" + value;
    };
    add("DualSidePrinting", std::to_string(c.Pick(2)));
    add("Rotation", std::to_string(c.Pick(4)));
    add("Rbn", c.Of(ribbons));
    add("MonoPrint", std::to_string(c.Pick(2)));
    add("CMS", std::to_string(c.Pick(2)));
    add("Halftone", std::to_string(c.Pick(3)));
    add("ResolutionColor", c.Of(colour));
    add("ResolutionMono", c.Of(mono));
    add("CardType", std::to_string(c.Pick(6)));
    add("CardInput", std::to_string(c.Pick(3)));
    add("CardOutput", std::to_string(c.Pick(2)));
    add("PrintTemp", std::to_string(c.Pick(21)));
    add("Speed", std::to_string(c.Pick(21)));
    add("ErasingTemp", std::to_string(c.Pick(21)));
    add("Erase", std::to_string(c.Pick(6)));
    add("EraseBack", std::to_string(c.Pick(7)));
    add("PrintArea", std::to_string(c.Pick(3)));
    add("PrintAreaB", std::to_string(c.Pick(3)));
    add("MarginOfNonErasable", std::to_string(c.Pick(31)));
    add("MarginOfNonErasableB", std::to_string(c.Pick(31)));
    add("MarginOfErasable", std::to_string(c.Pick(31)));
    add("MarginOfErasableB", std::to_string(c.Pick(31)));
    add("HorOffsetOfErasable", kvfuzz::OffsetChoice(c.Pick(61)));
    add("VerOffsetOfErasable", kvfuzz::OffsetChoice(c.Pick(61)));
    return o;
}

// The raster stream, as a file the driver opens by name.
int RasterFile()
{
    static int fd = memfd_create("kvfuzz-raster", MFD_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::Scratch::Get();
    kvfuzz::StartInputLog();

    kvfuzz::Choices choices(data, size);
    static const int models[] = {470, 471, 580, 6900};
    const int model = choices.Of(models);
    std::string options = JobOptions(choices);

    const int fd = RasterFile();
    KV_FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0, "raster memory file");
    KV_FUZZ_CHECK(kvfuzz::Scratch::WriteFile("/proc/self/fd/" + std::to_string(fd),
                                             choices.Rest(), choices.RestSize()),
                  "raster memory file");
    std::string rasterPath = "/proc/self/fd/" + std::to_string(fd);
    setenv("PPD", kvfuzz::Scratch::Get().PpdPath(model).c_str(), 1);

    std::string args[] = {"rastertokvcrd", "1", "fuzz", "card", "1", options, rasterPath};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

#ifndef KV_FUZZ_BUILD
    // The driver of the last job stopped the facility, which disables the
    // main logger; this job's driver starts it again.
    ILogManager::getInstance()->enableLogger(0, true);
#endif

    static std::atomic<int> canceled;
    canceled.store(0);
    kvfuzz::OutputCapture out;
    kvfuzz::OutputCapture err(2);
    RasterProc* proc = RasterProc::CreateInstance(7, argv.data(), &canceled);
    KV_FUZZ_CHECK(proc != nullptr, "no job driver");
    const bool ok = proc->Process();
    const std::string reason = proc->FailureReason() != nullptr ? proc->FailureReason() : "";
    delete proc;
    out.Finish();
    err.Finish();

    // A job that fails tells the user why ("ERROR: ..." and exit status 1),
    // once, when it happens.
    KV_FUZZ_CHECK(ok || !reason.empty(), "model %d: the job failed without a reason", model);
    KV_FUZZ_CHECK(err.Text() == (reason.empty() ? "" : "ERROR: " + reason + "\n"),
                  "model %d: the user was told \"%s\" for \"%s\"", model, err.Text().c_str(), reason.c_str());
    kvfuzz::CheckPrinterData(out.Data(), out.Size(), model);
    return 0;
}
