// The printer object itself: the ribbon factory with its log lines, a page
// that no ribbon takes, and the deletion of the ribbon objects at the card's
// end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Ribbon/RbnK.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "image_helpers.h"
#include "job_helpers.h"
#include "log_capture.h"
#include "printer_helpers.h"

namespace {

using kvtest::FakeRibbon;
using Lines = std::vector<std::string>;

// One factory case: the model and ribbon code put into the job, the single log message and level
// CreateRibbon must leave, and the dynamic type the returned object must have.
struct RibbonCase {
    int model;
    int rbn;
    const char* line;
    const char* level;
    const std::type_info* type;  // null: no object
};

// Lets gtest print a failing parameter by model and code, for example "470 Rbn=13", instead of its
// raw bytes.
void PrintTo(const RibbonCase& c, std::ostream* os) { *os << c.model << " Rbn=" << c.rbn; }

class PrinterRibbonFactoryTest : public ::testing::TestWithParam<RibbonCase> {};

TEST_P(PrinterRibbonFactoryTest, ObjectAndLogLine)
{
    const RibbonCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(kvtest::WriteRibbonPpd(dir.File("own.ppd"), c.model));
    kvtest::TestJob job(c.model, "Rbn=" + std::to_string(c.rbn), dir.File("own.ppd"));
    ASSERT_EQ(job.info.Ribbon(), c.rbn);
    std::unique_ptr<CardPrinter> printer = kvtest::MakePrinter(c.model, job.info);
    xImage* page = new xImage();
    // The capture begins after the printer is made, so the one line compared is the one
    // CreateRibbon logs.
    LogCapture log;
    RbnType* ribbon = printer->CreateRibbon(page);
    EXPECT_EQ(log.Messages(), Lines{c.line});
    EXPECT_EQ(log.Levels(), Lines{c.level});
    if (c.type == nullptr) {
        EXPECT_EQ(ribbon, nullptr);
        // When no object is made the page is still the test's own, so it is deleted here.
        delete page;
    } else {
        ASSERT_NE(ribbon, nullptr);
        // typeid of the dereferenced polymorphic pointer gives the most-derived type, so a sibling
        // or base ribbon class fails the check.
        EXPECT_EQ(typeid(*ribbon), *c.type);
        delete ribbon;  // with its page
    }
}

// Names come from the lambda below, such as "470_rbn13"; gtest rejects duplicate names, so each
// model and code pair may appear only once.
INSTANTIATE_TEST_SUITE_P(
    Codes, PrinterRibbonFactoryTest,
    ::testing::Values(
        RibbonCase{470, 0, "Create ribbon ymck", "LOG_DEBUG", &typeid(RbnYMCK)},
        RibbonCase{470, 2, "Create ribbon ymck-half", "LOG_DEBUG", &typeid(RbnYMCKHalf)},
        RibbonCase{470, 4, "Create ribbon ymcko", "LOG_DEBUG", &typeid(RbnYMCKO)},
        RibbonCase{470, 10, "Create ribbon K-Only", "LOG_DEBUG", &typeid(RbnK)},
        RibbonCase{470, 13, "Create ribbon ymcko-half", "LOG_DEBUG", &typeid(RbnYMCKOHalf)},
        RibbonCase{470, 1, "Create ribbon failed", "LOG_ERROR", nullptr},
        RibbonCase{580, 5, "Create ribbon failed", "LOG_ERROR", nullptr},
        RibbonCase{580, 13, "Create ribbon ymcko-half", "LOG_DEBUG", &typeid(RbnYMCKOHalf)},
        RibbonCase{6900, 0, "Create ribbon ymck", "LOG_DEBUG", &typeid(RbnYMCK)},
        RibbonCase{6900, 1, "Create ribbon failed", "LOG_ERROR", nullptr},
        // The G470RW has one ribbon whatever the job's code.
        RibbonCase{471, 1, "Create ribbon rw", "LOG_DEBUG", &typeid(RbnRW)},
        RibbonCase{471, 10, "Create ribbon rw", "LOG_DEBUG", &typeid(RbnRW)}),
    [](const ::testing::TestParamInfo<RibbonCase>& info) {
        return std::to_string(info.param.model) + "_rbn" + std::to_string(info.param.rbn);
    });

// A page for which no ribbon object exists stays the caller's: the printer
// neither keeps nor deletes it. On the DA6900 the rewritable part of the side
// is made all the same and dies with the printer.
TEST(PrinterSetRibbonTest, UnsupportedRibbonLeavesThePageToTheCaller)
{
    kvtest::TempConfigRoot root;
    for (int model : {470, 580, 6900}) {
        SCOPED_TRACE(model);
        TempDir dir;
        ASSERT_TRUE(kvtest::WriteRibbonPpd(dir.File("own.ppd"), model));
        kvtest::TestJob job(model, "Rbn=1", dir.File("own.ppd"));
        const int images = xImage::s_objCount;
        xImage* page = new xImage();
        // A 656 x 1016 page at 24 bits, filled with 255 in every channel.
        ASSERT_TRUE(page->Create(656, 1016, 24));
        FillImage(*page, [](unsigned, unsigned, unsigned) { return 255; });
        Lines dying;
        {
            std::unique_ptr<CardPrinter> printer = kvtest::MakePrinter(model, job.info);
            LogCapture log;
            EXPECT_FALSE(printer->SetRibbon(page));
            Lines lines = log.Messages(), levels = log.Levels();
            size_t errors = 0;
            // Debug lines are skipped; every other line counts as an error and must be the failure
            // line, and there must be exactly one.
            for (size_t i = 0; i < lines.size(); ++i) {
                if (levels[i] == "LOG_DEBUG") continue;
                ++errors;
                EXPECT_EQ(lines[i], "Create ribbon failed");
                EXPECT_EQ(levels[i], "LOG_ERROR");
            }
            EXPECT_EQ(errors, 1u);
            // A second capture started just before reset sees only what the printer's destructor
            // logs.
            LogCapture end;
            printer.reset();
            // Only "Delete" lines that do not name xImage are kept, so the page's own lines do not
            // count, only those of the ribbon objects.
            for (const std::string& l : end.Messages())
                if (l.compare(0, 6, "Delete") == 0 && l.find("xImage") == std::string::npos)
                    dying.push_back(l);
        }
        EXPECT_EQ(dying, model == 6900 ? Lines{"Delete rbnType2 front"} : Lines{});
        EXPECT_EQ(xImage::s_objCount, images + 1);  // the page alone is left
        // The page still answers with its width of 656, so it is left whole for the caller.
        EXPECT_EQ(page->GetWidth(), 656u);
        delete page;
    }
}

// At the card's end every ribbon object goes, with one line for each but the
// back's rewritable one.
TEST(PrinterLifetimeTest, DestructorDeletesEveryRibbonObject)
{
    // The model, whether the job is duplex, and the exact deletion lines its destructor must log.
    struct Case {
        int model;
        bool duplex;
        Lines lines;
    };
    const Case cases[] = {
        {470, false, {"Delete rbnType front"}},
        {470, true, {"Delete rbnType front", "Delete rbnType back"}},
        {6900, true, {"Delete rbnType front", "Delete rbnType back", "Delete rbnType2 front"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        kvtest::TestJob job(c.model, c.duplex ? "DualSidePrinting=1" : "");
        // Each FakeRibbon's destructor increments deaths through its pointer, and made counts the
        // objects handed over, so equal counts mean one destructor run for each.
        int deaths = 0, made = 0;
        std::unique_ptr<CardPrinter> printer = kvtest::MakePrinter(c.model, job.info);
        // The job is moved to the page and given to the printer before that page's ribbon objects
        // are set.
        for (int page = 1; page <= (c.duplex ? 2 : 1); ++page) {
            job.Page(page);
            printer->SetJobInfo(job.info);
            printer->SetRibbon(new FakeRibbon(job.info, "C", true, FakeRibbon::Panel, &deaths));
            ++made;
            // Only the DA6900 also takes a second object through SetRibbon2.
            if (c.model == 6900) {
                printer->SetRibbon2(
                    new FakeRibbon(job.info, "R", true, FakeRibbon::Panel, &deaths));
                ++made;
            }
        }
        LogCapture log;
        printer.reset();
        EXPECT_EQ(log.Messages(), c.lines);
        EXPECT_EQ(deaths, made);
    }
}

}  // namespace
