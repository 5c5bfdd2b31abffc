// Card sequences of the four models, read through the emulated printer, with
// ribbon objects of the test's own: which commands go out for which ink and
// print area, the acknowledgements after the binary commands, and what a
// failure leaves unsent.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "job_helpers.h"
#include "log_capture.h"
#include "printer_helpers.h"

namespace {

using kvtest::FakeRibbon;
using Lines = std::vector<std::string>;

// The line that a FakeRibbon named Front sends in Panel mode: its 4 x 2 panel of 8 bytes; the next
// three are the same for the back and the DA6900's second objects.
const char* const kPanelF = "PANEL name=Front side=0 w=4 h=2 rbn=10 ptype=0 top=0 bytes=8\n";
const char* const kPanelB = "PANEL name=Back side=0 w=4 h=2 rbn=10 ptype=0 top=0 bytes=8\n";
const char* const kRwF = "PANEL name=RWFront side=0 w=4 h=2 rbn=10 ptype=0 top=0 bytes=8\n";
const char* const kRwB = "PANEL name=RWBack side=0 w=4 h=2 rbn=10 ptype=0 top=0 bytes=8\n";
// The DA6900's settings block for CardType=1 PrintTemp=7 Speed=3 ErasingTemp=15.
const char* const kRwBlock =
    "RWENTER\nRWCARDTYPE type=mblue\nRWPRINTTEMP value=7\nRWCONTRAST value=7\n"
    "RWSPEED value=3\nRWERASETEMP value=15\nRWLEAVE\n";
// The leading space lets this be appended to other options; these values give the block above,
// with the print temperature repeated as the contrast.
const std::string kRwSettings = " CardType=1 PrintTemp=7 Speed=3 ErasingTemp=15";

// The printer's own lines: everything but the senders' lines.
Lines PrinterLines(const LogCapture& log)
{
    // Lines that start with "Send " are dropped, so the expectations hold only the printer's own
    // lines.
    Lines out;
    for (const std::string& m : log.Messages())
        if (m.compare(0, 5, "Send ") != 0) out.push_back(m);
    return out;
}

// One card: the ribbon objects of its sides and the printer that prints it.
struct Card {
    // The ink flags decide whether a side's FakeRibbon gets its 4 x 2 black plane; the four send
    // modes choose Panel, RwData or Fail for the front, the back and the DA6900's two second
    // objects.
    bool duplex = false;
    bool frontInk = false;
    bool backInk = false;
    FakeRibbon::Send frontSend = FakeRibbon::Panel;
    FakeRibbon::Send backSend = FakeRibbon::Panel;
    FakeRibbon::Send rwFrontSend = FakeRibbon::Panel;
    FakeRibbon::Send rwBackSend = FakeRibbon::Panel;
};

struct Printed {
    bool oddOk = true;        // Print() of the held front (duplex)
    bool oddSilent = true;    // nothing went out for it
    kvtest::Run run;          // the card's own print
    Lines lines;              // the printer's log lines of the whole card
    std::map<std::string, std::string> addresses;  // {back}, {back2}
};

// Fills the sides as the job driver does (settings, then ribbon objects, then
// Print per page) and prints the card against the emulator.
Printed PrintCard(int model, const std::string& options, const Card& card,
                  const kvemu::Script& script = kvemu::Script(), bool ownPpd = false)
{
    Printed p;
    // Duplex is chosen only by appending DualSidePrinting=1 to the case's options.
    const std::string opts = options + (card.duplex ? " DualSidePrinting=1" : "");
    TempDir dir;
    // The path stays empty unless the case asks for the PPD written by WriteRibbonPpd.
    const std::string ppd = ownPpd ? dir.File("own.ppd") : std::string();
    if (ownPpd) kvtest::WriteRibbonPpd(ppd, model);
    kvtest::TestJob job(model, opts, ppd);
    // The capture starts before the printer is made, so the card's lines include those of
    // construction and both pages.
    LogCapture log;
    std::unique_ptr<CardPrinter> printer = kvtest::MakePrinter(model, job.info);
    // On the G470RW a Panel front becomes RwData, so it sends rewritable image and erase data as
    // its transcripts expect; a Fail front stays Fail.
    const FakeRibbon::Send frontSend = model == 471 && card.frontSend == FakeRibbon::Panel
                                           ? FakeRibbon::RwData
                                           : card.frontSend;
    printer->SetJobInfo(job.info);
    printer->SetRibbon(new FakeRibbon(job.info, "Front", card.frontInk, frontSend));
    if (model == 6900)
        printer->SetRibbon2(new FakeRibbon(job.info, "RWFront", false, card.rwFrontSend));
    if (!card.duplex) {
        p.run = kvtest::Emulate(model, [&] { return printer->Print(); }, script);
    } else {
        // The odd page is printed without the script, so faults reach only the card's own print;
        // it must send no bytes and read no replies.
        kvtest::Run odd = kvtest::Emulate(model, [&] { return printer->Print(); });
        p.oddOk = odd.ok;
        p.oddSilent = odd.emu.bytes == 0 && odd.emu.exchanges.empty();
        // The job moves to page 2 and is set on the printer before the back objects are given, so
        // they go to side 1.
        job.Page(2);
        printer->SetJobInfo(job.info);
        auto* back = new FakeRibbon(job.info, "Back", card.backInk, card.backSend);
        // The printer logs the back object's pointer, so its printed address is kept to replace
        // "{back}" in the expected lines.
        p.addresses["{back}"] = kvtest::Address(back);
        printer->SetRibbon(back);
        if (model == 6900) {
            auto* back2 = new FakeRibbon(job.info, "RWBack", false, card.rwBackSend);
            p.addresses["{back2}"] = kvtest::Address(back2);
            printer->SetRibbon2(back2);
        }
        p.run = kvtest::Emulate(model, [&] { return printer->Print(); }, script);
    }
    p.lines = PrinterLines(log);
    return p;
}

// One card sequence: its name, model, options, card, the exact emulator transcript and the
// printer's expected log lines.
struct SeqCase {
    const char* what;
    int model;
    std::string options;
    Card card;
    std::string transcript;
    Lines lines;  // the printer's log lines, "{back}" standing for the back object
    bool ownPpd = false;  // a PPD that offers duplex where the model's does not
};

// gtest prints a failing case by its name alone.
void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.what; }

Card Simplex(bool ink) { Card c; c.frontInk = ink; return c; }
Card Duplex(bool front, bool back)
{
    Card c;
    c.duplex = true;
    c.frontInk = front;
    c.backInk = back;
    return c;
}

// The lines of one simplex page: the ribbon set for side 0, then the simplex print.
const Lines kSimplex = {"Set ribbon side is 0", "Print simplex"};
// Duplex lines: the odd page sets side 0 and does nothing, the even page sets side 1 and prints;
// the model's own lines follow "Print duplex normal".
Lines DuplexLines(const Lines& during)
{
    Lines l = {"Set ribbon side is 0", "Print duplex", "Is odd page, do nothing.",
               "Set ribbon side is 1", "Print duplex", "Print duplex normal"};
    l.insert(l.end(), during.begin(), during.end());
    return l;
}
Lines Plus(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PrinterSequenceTest : public ::testing::TestWithParam<SeqCase> {};

// Each card with the bidirectional option off (no reply read at all) and on
// (one acknowledgement after every binary command, none after text).
TEST_P(PrinterSequenceTest, CommandsAndAcknowledgements)
{
    const SeqCase& c = GetParam();
    // Each case runs twice, with no other change than Bidi=1.
    for (bool bidi : {false, true}) {
        SCOPED_TRACE(bidi ? "bidi on" : "bidi off");
        Printed p = PrintCard(c.model, c.options + (bidi ? " Bidi=1" : ""), c.card,
                              kvemu::Script(), c.ownPpd);
        EXPECT_TRUE(p.oddOk);
        EXPECT_TRUE(p.oddSilent);
        EXPECT_TRUE(p.run.ok);
        EXPECT_EQ(p.run.emu.transcript(), c.transcript);
        // With the option on, the dialogue must be the transcript with "<- ack 8" after every
        // binary command, for example after FEED but not after RWENTER's text neighbours; with it
        // off no reply is read at all.
        if (bidi)
            EXPECT_EQ(p.run.emu.dialogue(), kvtest::WithAcks(c.transcript));
        else
            EXPECT_TRUE(p.run.emu.exchanges.empty());
        Lines expected = c.lines;
        // The first occurrence of each placeholder in a line is replaced, for example
        // "m_pRbnType[BACK] is {back}" becomes the address that %p printed for the back object.
        for (std::string& l : expected)
            for (const auto& a : p.addresses) {
                size_t at = l.find(a.first);
                if (at != std::string::npos) l.replace(at, a.first.size(), a.second);
            }
        EXPECT_EQ(p.lines, expected);
    }
}

const std::string kFeed = "FEED type=0\n";
// On the V580 the card type goes out with mode 0 after FEED and with mode 1 after OUT.
const std::string kCt0 = "CARDTYPE type=0 mode=0\n";
const std::string kCt1 = "CARDTYPE type=0 mode=1\n";

// In these transcripts a blank G470C back leaves out REVERSE and the back panel, while a blank
// front still turns the card; a blank DA6900 back at print area 1 still sends REVERSE.
INSTANTIATE_TEST_SUITE_P(
    Models, PrinterSequenceTest,
    ::testing::Values(
        // G470C
        SeqCase{"g470c_simplex_blank", 470, "", Simplex(false), kFeed + "OUT\n", kSimplex},
        SeqCase{"g470c_simplex_ink", 470, "", Simplex(true), kFeed + kPanelF + "OUT\n", kSimplex},
        SeqCase{"g470c_duplex_blank_back", 470, "", Duplex(true, false), kFeed + kPanelF + "OUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}"})},
        SeqCase{"g470c_duplex_blank_front", 470, "", Duplex(false, true),
                kFeed + "REVERSE\n" + kPanelB + "OUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}"})},
        SeqCase{"g470c_duplex_both", 470, "", Duplex(true, true),
                kFeed + kPanelF + "REVERSE\n" + kPanelB + "OUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}"})},
        // V580
        SeqCase{"v580_simplex_blank", 580, "", Simplex(false), kFeed + kCt0 + "OUT\n" + kCt1,
                kSimplex},
        SeqCase{"v580_simplex_ink", 580, "", Simplex(true),
                kFeed + kCt0 + kPanelF + "TRANSFER\nOUT\n" + kCt1,
                Plus(kSimplex, {"Ribbon front is valid"})},
        SeqCase{"v580_duplex_both", 580, "", Duplex(true, true),
                kFeed + kCt0 + kPanelF + "TRANSFER\nREVERSE\n" + kPanelB + "TRANSFER\nOUT\n" + kCt1,
                DuplexLines({"Ribbon front is valid", "Ribbon back is valid"})},
        SeqCase{"v580_duplex_blank_front", 580, "", Duplex(false, true),
                kFeed + kCt0 + "REVERSE\n" + kPanelB + "TRANSFER\nOUT\n" + kCt1,
                DuplexLines({"Ribbon back is valid"})},
        SeqCase{"v580_duplex_blank_back", 580, "", Duplex(true, false),
                kFeed + kCt0 + kPanelF + "TRANSFER\nOUT\n" + kCt1,
                DuplexLines({"Ribbon front is valid"})},
        // G470RW: text only, the contrast carrying the print temperature; no
        // ink test.
        SeqCase{"g470rw_simplex", 471,
                "CardType=2 CardInput=1 CardOutput=1 PrintTemp=7 Speed=3 ErasingTemp=15",
                Simplex(false),
                "RWCARDTYPE type=rblack\nRWINPUT input=M\nRWOUTPUT output=m\n"
                "RWPRINTTEMP value=7\nRWCONTRAST value=7\nRWSPEED value=3\nRWERASETEMP value=15\n"
                "RWSERIALSTART\nRWSURFACE\nRWIMAGE bytes=82296\nRWERASE bytes=82296\nRWCARDOUT\n",
                kSimplex},
        // The shipped G470RW PPD offers no duplex.
        SeqCase{"g470rw_duplex_pair_prints_nothing", 471, "", Duplex(true, true), "",
                DuplexLines({}), true},
        // DA6900 by print area
        SeqCase{"da6900_area1_ink", 6900, "PrintArea=1", Simplex(true), kFeed + kPanelF + "OUT\n",
                kSimplex},
        SeqCase{"da6900_area1_blank", 6900, "PrintArea=1", Simplex(false), kFeed + "OUT\n",
                kSimplex},
        SeqCase{"da6900_area2", 6900, "PrintArea=2" + kRwSettings,
                Simplex(true), kFeed + kRwBlock + kRwF + "OUT\n", kSimplex},
        SeqCase{"da6900_area0_no_colour_ink", 6900,
                "PrintArea=0" + kRwSettings, Simplex(false),
                kFeed + kRwBlock + kRwF + "OUT\n", kSimplex},
        SeqCase{"da6900_area0_ink", 6900, kRwSettings,
                Simplex(true), kFeed + kPanelF + kRwBlock + kRwF + "OUT\n", kSimplex},
        SeqCase{"da6900_duplex_2_2", 6900,
                "PrintArea=2 PrintAreaB=2" + kRwSettings,
                Duplex(true, true),
                kFeed + kRwBlock + kRwF + "REVERSE\n" + kRwBlock + kRwB + "OUT\n",
                DuplexLines({"m_pRbnType2[BACK] is {back2}"})},
        SeqCase{"da6900_duplex_1_1_blank_back", 6900, "PrintArea=1 PrintAreaB=1",
                Duplex(true, false), kFeed + kPanelF + "REVERSE\nOUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}"})},
        SeqCase{"da6900_duplex_1_1_blank_both", 6900, "PrintArea=1 PrintAreaB=1",
                Duplex(false, false), kFeed + "REVERSE\nOUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}"})},
        SeqCase{"da6900_duplex_0_0", 6900, kRwSettings,
                Duplex(true, true),
                kFeed + kPanelF + kRwBlock + kRwF + "REVERSE\n" + kPanelB + kRwBlock + kRwB +
                    "OUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}", "m_pRbnType2[BACK] is {back2}"})},
        SeqCase{"da6900_duplex_1_2", 6900,
                "PrintArea=1 PrintAreaB=2" + kRwSettings,
                Duplex(true, true), kFeed + kPanelF + "REVERSE\n" + kRwBlock + kRwB + "OUT\n",
                DuplexLines({"m_pRbnType[BACK] is {back}"})}),
    [](const ::testing::TestParamInfo<SeqCase>& info) { return std::string(info.param.what); });

// A failed send or acknowledgement ends the card at once: nothing after it
// goes out, the card-out command included. The DA6900's rewritable enter and
// leave are the exception.
struct FailCase {
    // One failure: the faults the emulator serves, the transcript up to and including the failing
    // command, and what Print must return.
    const char* what;
    int model;
    std::string options;
    Card card;
    std::vector<kvemu::FaultRule> faults;
    std::string transcript;
    bool ok;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class PrinterFailureTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(PrinterFailureTest, NothingAfterTheFailure)
{
    const FailCase& c = GetParam();
    kvemu::Script script;
    script.faults = c.faults;
    Printed p = PrintCard(c.model, c.options, c.card, script);
    EXPECT_EQ(p.run.ok, c.ok);
    EXPECT_EQ(p.run.emu.transcript(), c.transcript);
    // Exchanges whose reply is not "ack 8" count as served faults; there must be at least one for
    // each rule.
    size_t faulted = 0;  // every fault was served
    for (const kvemu::Exchange& e : p.run.emu.exchanges) faulted += e.reply != "ack 8";
    // The whole dialogue is printed when too few faults were served.
    EXPECT_GE(faulted, c.faults.size()) << p.run.emu.dialogue();
}

// Copies the card with the send modes of its front, back and rewritable front replaced; the
// rewritable back keeps the card's own mode.
Card Failing(Card c, FakeRibbon::Send front, FakeRibbon::Send back = FakeRibbon::Panel,
             FakeRibbon::Send rwFront = FakeRibbon::Panel)
{
    c.frontSend = front;
    c.backSend = back;
    c.rwFrontSend = rwFront;
    return c;
}

// The back channel closes instead of the acknowledgement after the command.
std::vector<kvemu::FaultRule> NoAckAfter(const char* command)
{
    // A single rule that names its command by transcript word or panel name, for example "RWFront"
    // in da6900_rw_panel_ack.
    return {kvemu::FaultRule(kvemu::Fault::CloseBack, -1, command)};
}

// Used as the side-channel status in the rules after RWENTER and RWLEAVE.
const int kSideTimeout = 3;  // CUPS_SC_STATUS_TIMEOUT
const FakeRibbon::Send kOk = FakeRibbon::Panel;
const FakeRibbon::Send kFail = FakeRibbon::Fail;

// In da6900_rw_front_panels the whole settings block, RWLEAVE included, goes out before the
// failing rewritable panel, and then neither REVERSE nor OUT follows.
INSTANTIATE_TEST_SUITE_P(
    Models, PrinterFailureTest,
    ::testing::Values(
        FailCase{"g470c_feed_ack", 470, "Bidi=1", Simplex(true), NoAckAfter("FEED"), kFeed, false},
        FailCase{"v580_feed_ack", 580, "Bidi=1", Simplex(true), NoAckAfter("FEED"), kFeed, false},
        FailCase{"da6900_feed_ack", 6900, "Bidi=1", Simplex(true), NoAckAfter("FEED"), kFeed,
                 false},
        FailCase{"g470c_reverse_ack", 470, "Bidi=1", Duplex(true, true), NoAckAfter("REVERSE"),
                 kFeed + kPanelF + "REVERSE\n", false},
        FailCase{"g470c_back_panels", 470, "", Failing(Duplex(true, true), kOk, kFail), {},
                 kFeed + kPanelF + "REVERSE\n", false},
        FailCase{"g470c_front_panels", 470, "", Failing(Simplex(true), kFail), {}, kFeed, false},
        FailCase{"v580_transfer_ack", 580, "Bidi=1", Duplex(true, true), NoAckAfter("TRANSFER"),
                 kFeed + kCt0 + kPanelF + "TRANSFER\n", false},
        FailCase{"v580_out_ack", 580, "Bidi=1", Simplex(false), NoAckAfter("OUT"),
                 kFeed + kCt0 + "OUT\n", false},
        FailCase{"v580_card_type_ack", 580, "Bidi=1", Simplex(true), NoAckAfter("CARDTYPE"),
                 kFeed + kCt0, false},
        FailCase{"g470rw_front_data", 471, "Bidi=1", Failing(Simplex(true), kFail), {},
                 "RWCARDTYPE type=mblack\nRWINPUT input=F\nRWOUTPUT output=a\n"
                 "RWPRINTTEMP value=10\nRWCONTRAST value=10\nRWSPEED value=10\n"
                 "RWERASETEMP value=10\nRWSERIALSTART\nRWSURFACE\n",
                 false},
        FailCase{"da6900_colour_panels", 6900, "", Failing(Simplex(true), kFail), {}, kFeed,
                 false},
        FailCase{"da6900_rw_front_panels", 6900, kRwSettings,
                 Failing(Duplex(true, true), kOk, kOk, kFail), {},
                 kFeed + kPanelF + kRwBlock, false},
        FailCase{"da6900_rw_panel_ack", 6900, "Bidi=1 PrintArea=2" + kRwSettings, Simplex(true),
                 NoAckAfter("RWFront"), kFeed + kRwBlock + kRwF, false},
        FailCase{"da6900_enter_leave_acks_ignored", 6900, "Bidi=1 PrintArea=2" + kRwSettings,
                 Simplex(true),
                 {kvemu::FaultRule(kvemu::Fault::SideStatus, -1, "RWENTER", 0, 0, kSideTimeout, 0),
                  kvemu::FaultRule(kvemu::Fault::SideStatus, -1, "RWLEAVE", 0, 0, kSideTimeout, 0)},
                 kFeed + kRwBlock + kRwF + "OUT\n", true}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.what); });

}  // namespace
