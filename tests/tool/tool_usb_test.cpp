// The window's USB page against the libusb test double: the device search,
// the raw send in pieces and the kernel-driver hand-over around it.
#include "fake_libusb.h"
#include "tool_test_support.h"
#include "usb.h"
#include "widget.h"

#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

using fakeusb::Device;
using Calls = std::vector<std::string>;

// Gives a fake device with the header's defaults (manufacturer string index 1, product index 2,
// every scripted call succeeding) and the given two strings.
Device named(const std::string& manufacturer, const std::string& product)
{
    Device d;
    d.manufacturer = manufacturer;
    d.product = product;
    return d;
}

// Each test starts from a fresh fake state and a new window, whose USB page controls are found by
// object name. The call record is cleared after the window is built, so it keeps only the calls
// that the test's own actions make.
class UsbPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeusb::reset();
        window.reset(new Widget);
        list = window->findChild<QListWidget*>("listWidget");
        text = window->findChild<QTextEdit*>("textEdit");
        detect = window->findChild<QPushButton*>("detectbutton");
        send = window->findChild<QPushButton*>("sendbutton");
        ASSERT_TRUE(list && text && detect && send);
        fakeusb::state().calls.clear();
    }

    // Presses "搜索" and gives back what was printed.
    std::string search()
    {
        // text() restores stdout before the capture goes out of scope, so the click's output is
        // all that is returned.
        StdoutCapture out;
        detect->click();
        return out.text();
    }

    QStringList rows() const
    {
        QStringList r;
        for (int i = 0; i < list->count(); ++i)
            r << list->item(i)->text();
        return r;
    }

    // Chooses a row, types the text and presses "发送".
    std::string sendText(int row, const QString& value)
    {
        // The record is cleared after the row is chosen and before the click, so it holds exactly
        // the calls made by one send.
        list->setCurrentRow(row);
        text->setPlainText(value);
        fakeusb::state().calls.clear();
        StdoutCapture out;
        send->click();
        return out.text();
    }

    // Transfers are cleared only by fakeusb::reset in SetUp, so the sizes cover every bulk
    // transfer the test has made so far.
    std::vector<size_t> pieceSizes() const
    {
        std::vector<size_t> sizes;
        for (const fakeusb::Transfer& t : fakeusb::state().transfers)
            sizes.push_back(t.data.size());
        return sizes;
    }

    std::unique_ptr<Widget> window;
    QListWidget* list = nullptr;
    QTextEdit* text = nullptr;
    QPushButton* detect = nullptr;
    QPushButton* send = nullptr;
};

// A second window built after a reset records exactly one call, "init": building the window opens
// no device.
TEST_F(UsbPageTest, WindowStartsTheLibraryAndTouchesNoDevice)
{
    fakeusb::reset();
    Widget other;
    EXPECT_EQ(fakeusb::state().calls, Calls({"init"}));
}

// Each device here takes one branch of the search. Rows join manufacturer and product; an
// unreadable product or a product index of 0 leaves the manufacturer alone. Device 1 has a
// manufacturer index of 0, so it is opened and closed but not listed. Each 200-character string is
// cut to 127 characters. Access denied at device 8 ends the loop, so device 9 is never touched.
TEST_F(UsbPageTest, SearchListsDevicesThatNameTheirManufacturer)
{
    auto& devices = fakeusb::state().devices;
    devices.push_back(named("Korvan", "G470RW"));        // 0: listed
    devices.push_back(named("Hidden", "NoIndex"));       // 1: no manufacturer index
    devices.back().iManufacturer = 0;
    devices.push_back(named("x", "y"));                  // 2: descriptor fails
    devices.back().descriptorResult = LIBUSB_ERROR_IO;
    devices.push_back(named("x", "y"));                  // 3: open fails
    devices.back().openResult = LIBUSB_ERROR_NO_DEVICE;
    devices.push_back(named("x", "y"));                  // 4: manufacturer unreadable
    devices.back().manufacturerResult = LIBUSB_ERROR_PIPE;
    devices.push_back(named("Acme", "ignored"));         // 5: product unreadable
    devices.back().productResult = LIBUSB_ERROR_TIMEOUT;
    devices.push_back(named("NoProduct", "ignored"));    // 6: no product index
    devices.back().iProduct = 0;
    devices.push_back(named(std::string(200, 'M'), std::string(200, 'P')));  // 7: cut to 127
    devices.push_back(named("高", "x"));                 // 8: access denied ends the search
    devices.back().openResult = LIBUSB_ERROR_ACCESS;
    devices.push_back(named("After", "Denied"));         // 9: never reached

    std::string out = search();
    EXPECT_EQ(rows(), QStringList({"KorvanG470RW", "Acme", "NoProduct",
                                   QString(127, 'M') + QString(127, 'P')}));
    // The count line ends in a newline, but the three failure messages (descriptor -1, open -4,
    // manufacturer -9) do not, so they run together.
    EXPECT_EQ(out,
              "usb dev count:10\n"
              "获取设备描述符失败(-1)"
              "打开设备失败(-4)"
              "获取产商名称失败(-9)");
    // Every device opened by the search is closed again.
    EXPECT_EQ(fakeusb::state().openHandles, 0);
    EXPECT_EQ(fakeusb::callsOf(1), Calls({"get_device_descriptor", "open", "close"}));
    EXPECT_EQ(fakeusb::callsOf(4),
              Calls({"get_device_descriptor", "open", "get_string 1", "close"}));
    EXPECT_EQ(fakeusb::callsOf(6),
              Calls({"get_device_descriptor", "open", "get_string 1", "close"}));
    // The device whose open was denied has no handle, so it records no close.
    EXPECT_EQ(fakeusb::callsOf(8), Calls({"get_device_descriptor", "open"}));
    EXPECT_TRUE(fakeusb::callsOf(9).empty());

    // A new search replaces the rows and the earlier device list.
    devices.resize(1);
    search();
    EXPECT_EQ(rows(), QStringList({"KorvanG470RW"}));
    // A single open list after the second search shows that the first list was freed when the new
    // one was taken.
    EXPECT_EQ(fakeusb::state().openLists, 1);
}

TEST_F(UsbPageTest, SearchWithoutADeviceListEndsEmpty)
{
    fakeusb::state().devices.push_back(named("Korvan", "G470RW"));
    search();
    ASSERT_EQ(list->count(), 1);
    fakeusb::state().listResult = LIBUSB_ERROR_NO_MEM;
    // A negative list result is printed as the device count (-11 here), and the rows from the
    // earlier search are cleared.
    EXPECT_EQ(search(), "usb dev count:-11\n");
    EXPECT_EQ(list->count(), 0);
}

// A library that did not start has no device list to give: the search lists
// nothing and touches no device.
TEST_F(UsbPageTest, SearchWithoutAStartedLibraryTouchesNoDevice)
{
    fakeusb::state().devices.push_back(named("Korvan", "G470RW"));
    fakeusb::state().initResult = LIBUSB_ERROR_OTHER;
    Widget failed;
    // The window's own "init" is dropped, so the empty record below shows that the search makes no
    // libusb call at all when the library failed to start.
    fakeusb::state().calls.clear();
    StdoutCapture out;
    failed.findChild<QPushButton*>("detectbutton")->click();
    EXPECT_EQ(out.text(), "libusb init failed\n");
    EXPECT_TRUE(fakeusb::state().calls.empty());
    EXPECT_EQ(failed.findChild<QListWidget*>("listWidget")->count(), 0);
}

// With no row chosen, a send opens one critical box that has only OK, and no libusb call is made.
TEST_F(UsbPageTest, SendWithoutSelectionWarnsAndTouchesNoDevice)
{
    fakeusb::state().devices.push_back(named("Korvan", "G470RW"));
    search();
    fakeusb::state().calls.clear();
    text->setPlainText("hello");
    std::vector<SeenDialog> seen = runWithDialogs([this]() { send->click(); }, {Answer::ok()});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "警告");
    EXPECT_EQ(seen[0].text, "当前未选择USB设备");
    EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The shipped layout has no page at index 1, so the box has no parent.
    EXPECT_FALSE(seen[0].hasParent);
    EXPECT_TRUE(fakeusb::state().calls.empty());
}

// pieces lists the expected bulk transfer sizes in order. firstBytes, when not empty, is checked
// against the start of all the bytes sent.
struct SendCase {
    const char* name;
    QString text;
    std::vector<size_t> pieces;
    std::vector<unsigned char> firstBytes;
};

// Lets gtest print a parameter by its case name.
void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendTest : public UsbPageTest, public ::testing::WithParamInterface<SendCase> {};

// Device 0 reports a manufacturer index of 0 and is not listed, so row 0 is device 1. The send
// must use the device behind the row, not the row number. Every piece goes to endpoint 0x01 with a
// timeout of 0, and the pieces joined back together are exactly the text's UTF-8 bytes.
TEST_P(SendTest, SendsTheUtf8BytesInPiecesThenGivesTheInterfaceBack)
{
    const SendCase& c = GetParam();
    auto& devices = fakeusb::state().devices;
    devices.push_back(named("Hub", ""));
    devices.back().iManufacturer = 0;  // not listed: row 0 is device 1
    devices.push_back(named("Korvan", "G470RW"));
    devices.push_back(named("Other", "Printer"));
    search();
    ASSERT_EQ(rows(), QStringList({"KorvanG470RW", "OtherPrinter"}));

    std::string out = sendText(0, c.text);
    EXPECT_EQ(pieceSizes(), c.pieces);
    std::vector<unsigned char> all;
    for (const fakeusb::Transfer& t : fakeusb::state().transfers) {
        EXPECT_EQ(t.device, 1);
        EXPECT_EQ(t.endpoint, 0x01);
        EXPECT_EQ(t.timeout, 0u);
        all.insert(all.end(), t.data.begin(), t.data.end());
    }
    QByteArray utf8 = c.text.toUtf8();
    EXPECT_EQ(all, std::vector<unsigned char>(utf8.begin(), utf8.end()));
    if (!c.firstBytes.empty()) {
        EXPECT_EQ(std::vector<unsigned char>(all.begin(), all.begin() + c.firstBytes.size()),
                  c.firstBytes);
    }

    // In the global record each entry ends with the device index. A send starts the library again,
    // frees the kernel driver of interface 0 and claims the interface. It then makes one bulk call
    // per piece, and afterwards releases the interface, attaches the driver again and closes the
    // device.
    Calls expected = {"init", "open 1", "kernel_driver_active 0 1", "detach 0 1", "claim 0 1"};
    for (size_t n : c.pieces)
        expected.push_back("bulk " + std::to_string(n) + " 1");
    expected.insert(expected.end(), {"release 0 1", "attach 0 1", "close 1"});
    EXPECT_EQ(fakeusb::state().calls, expected);
    EXPECT_EQ(out,
              "[FuncName]:OpenPrinter libusb_kernel_driver_active == 1.\n"
              "[FuncName]:OpenPrinter libusb_detach_kernel_driver == 0.\n"
              "Attach kernel driver again (0)\n");
}

// 10000 ASCII bytes go out in pieces of at most 4096: 4096 + 4096 + 1808 = 10000. Empty text sends
// no piece but still does the whole hand-over. The two Chinese characters are six UTF-8 bytes and
// go in one piece.
INSTANTIATE_TEST_SUITE_P(
    Texts, SendTest,
    ::testing::Values(SendCase{"Empty", "", {}, {}},
                      SendCase{"TenThousandAscii", QString(10000, 'a'), {4096, 4096, 1808}, {}},
                      SendCase{"ChineseText", "中文", {6}, {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// 13000 bytes would take four calls, since 3 × 4096 = 12288. Only three are made. Each call asks
// for 4096 bytes, while the fake records just the bytes it moved: 100, then all 4096, then 100.
// The third call returns LIBUSB_ERROR_IO (-1) after a short transfer, which ends the loop, and the
// release, attach and close still follow.
TEST_F(UsbPageTest, FailedPieceStopsTheSendButNotTheHandOver)
{
    auto& devices = fakeusb::state().devices;
    devices.push_back(named("Korvan", "G470RW"));
    search();
    // A call that returns 0 counts as sent however many bytes moved, and so
    // does one that moved every byte whatever it returned; a short transfer
    // that reports an error stops the send.
    devices[0].bulk = {{0, 100}, {LIBUSB_ERROR_TIMEOUT, -1}, {LIBUSB_ERROR_IO, 100}};
    std::string out = sendText(0, QString(13000, 'b'));
    EXPECT_EQ(pieceSizes(), std::vector<size_t>({100, 4096, 100}));
    EXPECT_EQ(fakeusb::callsOf(0), Calls({"open", "kernel_driver_active 0", "detach 0", "claim 0",
                                          "bulk 4096", "bulk 4096", "bulk 4096", "release 0",
                                          "attach 0", "close"}));
    EXPECT_EQ(out,
              "[FuncName]:OpenPrinter libusb_kernel_driver_active == 1.\n"
              "[FuncName]:OpenPrinter libusb_detach_kernel_driver == 0.\n"
              "[FuncName]:Trans2(out) r=-1 actual=100 传输指令失败"
              "Attach kernel driver again (0)\n");
}

// When no kernel driver is reported (0) or the check is not supported, there is no detach and no
// claim, yet the send goes ahead. The release and the re-attach that follow are still called, and
// the expected output shows both returning -5.
TEST_F(UsbPageTest, InterfaceWithoutKernelDriverIsNotClaimed)
{
    auto& devices = fakeusb::state().devices;
    devices.push_back(named("Korvan", "G470RW"));
    search();
    // No driver, or a platform that cannot tell: both go on unclaimed.
    for (int active : {0, static_cast<int>(LIBUSB_ERROR_NOT_SUPPORTED)}) {
        devices[0].kernelDriverActive = active;
        std::string out = sendText(0, "abc");
        EXPECT_EQ(fakeusb::callsOf(0), Calls({"open", "kernel_driver_active 0", "bulk 3",
                                              "release 0", "attach 0", "close"}))
            << active;
        EXPECT_EQ(out,
                  "[FuncName]:OpenPrinter libusb_kernel_driver_active == 0.\n"
                  "Cannot Release Interface: -5\n"
                  "Attach kernel driver again (-5)\n")
            << active;
    }
}

// sends tells whether one bulk transfer is expected for the four-byte text "data".
struct OpenFailCase {
    const char* name;
    int openResult;
    int detachResult;
    int claimResult;
    bool sends;
    std::string out;
};

void PrintTo(const OpenFailCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenFailTest : public UsbPageTest, public ::testing::WithParamInterface<OpenFailCase> {};

// In every case the handle count ends at 0, so each send closes what it opened, however far the
// opening got.
TEST_P(OpenFailTest, OpeningForASend)
{
    const OpenFailCase& c = GetParam();
    auto& devices = fakeusb::state().devices;
    devices.push_back(named("Korvan", "G470RW"));
    search();
    devices[0].openResult = c.openResult;
    devices[0].detachResult = c.detachResult;
    devices[0].claimResult = c.claimResult;
    std::string out = sendText(0, "data");
    EXPECT_EQ(pieceSizes().size(), c.sends ? 1u : 0u);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(fakeusb::state().openHandles, 0);
}

// A failed open prints only its message, without a newline, and sends nothing. A failed detach
// (-6) stops before any transfer. A failed claim still sends; then the release fails with -5 and
// the re-attach returns 0.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFailTest,
    ::testing::Values(
        OpenFailCase{"DeviceGone", LIBUSB_ERROR_NO_DEVICE, 0, 0, false, "打开设备失败"},
        OpenFailCase{"DetachFails", 0, LIBUSB_ERROR_BUSY, 0, false,
                     "[FuncName]:OpenPrinter libusb_kernel_driver_active == 1.\n"
                     "[FuncName]:OpenPrinter libusb_detach_kernel_driver != 0 (-6)\n"},
        OpenFailCase{"ClaimFails", 0, 0, LIBUSB_ERROR_BUSY, true,
                     "[FuncName]:OpenPrinter libusb_kernel_driver_active == 1.\n"
                     "[FuncName]:OpenPrinter libusb_detach_kernel_driver == 0.\n"
                     "Cannot Claim Interface (-6)\n"
                     "Cannot Release Interface: -5\n"
                     "Attach kernel driver again (0)\n"}),
    [](const ::testing::TestParamInfo<OpenFailCase>& info) { return std::string(info.param.name); });

// For each endpoint of interface 0, PrintAddress prints the OUT address followed by a newline and
// the IN address in hex without one, so 0x82 shows as "82" and runs into the next device's line.
// USBExit closes the handle, sets the caller's pointer to null and makes "exit" the last recorded
// call.
TEST(UsbHelpers, PrintAddressAndExit)
{
    fakeusb::reset();
    fakeusb::state().devices.push_back(Device());
    fakeusb::state().devices.push_back(Device());
    fakeusb::state().devices[1].endpoints = {0x02};
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
    {
        StdoutCapture out;
        PrintAddress(list[0]);
        PrintAddress(list[1]);
        EXPECT_EQ(out.text(), "Device Out Address=1\nDevice In Address=82Device Out Address=2\n");
    }
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(list[0], &handle), 0);
    USBExit(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fakeusb::state().openHandles, 0);
    EXPECT_EQ(fakeusb::state().calls.back(), "exit");
    libusb_free_device_list(list, 1);
}

}  // namespace
