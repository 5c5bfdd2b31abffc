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
    CardPrinter* CreatePrinter();
    Render* CreateRender();

    // Why the job failed, in words for the user; null when nothing failed
    // (a job ended by SIGTERM has no failure).
    const char* FailureReason() const { return m_failure.empty() ? nullptr : m_failure.c_str(); }

    static std::atomic<int>* s_Cancel;

private:
    RasterProc(int argc, char** argv);

    bool IsCanceled() const { return s_Cancel != nullptr && s_Cancel->load() != 0; }
    void Cancel() { if (s_Cancel != nullptr) s_Cancel->store(1); }
    // Keeps the first reason only: later failures follow from it. Nothing
    // is kept once the job is cancelled.
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A page header whose pixels can be read into an image safely.
    bool PageHeaderIsUsable();
    // The G470RW prints no duplex pairs: say so once per job.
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
    std::string m_failure;
    bool m_duplexPairReported;
};

#endif
