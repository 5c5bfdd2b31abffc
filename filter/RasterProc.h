// The job driver: opens the raster stream and the PPD, reads the job
// settings and runs the page loop of one job.
#ifndef KV_RASTERPROC_H
#define KV_RASTERPROC_H

#include "Job/JobInfo.h"
#include "Status/StatusHandler.h"

#include <cups/ppd.h>
#include <cups/raster.h>

#include <atomic>
#include <string>

class CardPrinter;
class Render;
class xImage;

class RasterProc {
public:
    // The one driver of the process; the cancel flag is shared with the
    // SIGTERM handler.
    static RasterProc* CreateInstance(int argc, char** argv, std::atomic<int>* cancelFlag);
    ~RasterProc();

    RasterProc(const RasterProc&) = delete;
    RasterProc& operator=(const RasterProc&) = delete;

    // Runs the whole job; true when it went through without a failure.
    bool Process();

    bool StartDoc();
    bool CheckArgc();
    bool OpenPageStream();
    bool GetPPD();
    void InitializeSetting(char* options);
    bool StartPage();
    void LogPageHeader();
    bool PageProc();
    bool EndPage();
    void EndDoc();

    // Page pipeline: the page's pixels, and the objects of the model code.
    xImage* CreatePageImage();
    // Reads the pixels of the page whose header was just read from raster
    // into a new image (*page); *page stays null unless the result is Done.
    enum class PageRead { Done, NoBuffer, Unreadable };
    static PageRead ReadPageImage(cups_raster_t* raster, const cups_page_header2_t& header,
                                  xImage** page);
    CardPrinter* CreatePrinter();
    Render* CreateRender();

    // Why the job failed, in words for the user; null when nothing failed
    // (a job ended by SIGTERM has no failure).
    const char* FailureReason() const { return m_failure[0] != '\0' ? m_failure : nullptr; }
    // Memory ran out somewhere in the job: logged and reported like any
    // other failure. Allocates nothing.
    void FailOutOfMemory();

    static std::atomic<int>* s_Cancel;

private:
    RasterProc(int argc, char** argv);

    bool IsCanceled() const { return s_Cancel != nullptr && s_Cancel->load() != 0; }
    void Cancel() { if (s_Cancel != nullptr) s_Cancel->store(1); }
    // Keeps the first reason only: later failures follow from it. Nothing
    // is kept once the job is cancelled. The reason goes to the scheduler at
    // once, as an "ERROR: " line on standard error.
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A page header whose pixels can be read into an image safely.
    bool PageHeaderIsUsable();
    // The G470RW prints no duplex pairs: each is logged, the job fails.
    void ReportDroppedDuplexPair();

    static RasterProc* s_instance;

    int m_nFd;
    cups_raster_t* m_pRaster;
    cups_page_header2_t m_pageHeader;
    ppd_file_t* m_pPPD;
    int m_nPage;
    JobInfo m_jobInfo;
    StatusHandler m_statusHandler;
    CardPrinter* m_pPrinter;
    int m_argc;
    char** m_argv;
    char m_failure[256];
};

#endif
