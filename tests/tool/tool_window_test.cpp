// The settings window under Qt's offscreen platform: the shipped layout, and
// mask installation driven through the real file dialog and message boxes.
#include "tool_test_support.h"
#include "widget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected dialog and label texts, compared character for character.
const QString kFormatText = "图片不是单色图或者不是bmp格式,请重新选择确认";
const QString kSizeText = "图片尺寸不符合\"1016x648\"或者\"648x1016\"";
const QString kEraseNote = "注意:该图片黑色部分是擦写区域\n且图片为\"1016x648\"或者\"648x1016\"大小的bmp图片";
const QString kPrintNote = "注意:该图片黑色部分是有效打印区域\n且图片为\"1016x648\"或者\"648x1016\"大小的bmp图片";

// Lets Bitmap free its image through FreeImage_Unload when it goes out of scope.
struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A picture with random pixels, so that any turn, flip or inversion shows.
Bitmap makeBitmap(int width, int height, int bpp, RGBQUAD c0, RGBQUAD c1, unsigned seed)
{
    // A 1-bit picture gets the two given palette colours and an 8-bit one a grey ramp. Random
    // bytes fill the whole pitch of each row, padding included, and a fixed seed gives the same
    // picture on every run.
    Bitmap b(FreeImage_Allocate(width, height, bpp));
    if (bpp == 1) {
        RGBQUAD* pal = FreeImage_GetPalette(b.get());
        pal[0] = c0;
        pal[1] = c1;
    } else if (bpp == 8) {
        RGBQUAD* pal = FreeImage_GetPalette(b.get());
        for (int i = 0; i < 256; ++i)
            pal[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    std::mt19937 rng(seed);
    unsigned pitch = FreeImage_GetPitch(b.get());
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(b.get(), y);
        for (unsigned x = 0; x < pitch; ++x)
            row[x] = static_cast<BYTE>(rng());
    }
    return b;
}

const RGBQUAD kBlack{0, 0, 0, 0};
const RGBQUAD kWhite{255, 255, 255, 0};
// RGBQUAD holds blue, green and red in that order, so kRed sets the third field and kBlue the
// first.
const RGBQUAD kRed{0, 0, 255, 0};   // BGR order
const RGBQUAD kBlue{255, 0, 0, 0};

QString writePicture(const QString& path, const Bitmap& b, FREE_IMAGE_FORMAT fif = FIF_BMP)
{
    // A failed save is reported, but the path is still returned, so the test goes on and fails
    // later where the file is used.
    EXPECT_TRUE(FreeImage_Save(fif, b.get(), path.toUtf8().constData(), 0)) << path.toStdString();
    return path;
}

// Width, height, depth, palette and every pixel bit of two 1-bit BMP files.
void expectSameMonoBmp(const QString& expectedPath, const QString& actualPath)
{
    Bitmap e(FreeImage_Load(FIF_BMP, expectedPath.toUtf8().constData(), 0));
    Bitmap a(FreeImage_Load(FIF_BMP, actualPath.toUtf8().constData(), 0));
    ASSERT_TRUE(e && a) << actualPath.toStdString();
    ASSERT_EQ(FreeImage_GetWidth(a.get()), FreeImage_GetWidth(e.get()));
    ASSERT_EQ(FreeImage_GetHeight(a.get()), FreeImage_GetHeight(e.get()));
    ASSERT_EQ(FreeImage_GetBPP(a.get()), 1u);
    const RGBQUAD* pe = FreeImage_GetPalette(e.get());
    const RGBQUAD* pa = FreeImage_GetPalette(a.get());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pa[i].rgbRed, pe[i].rgbRed) << "palette " << i;
        EXPECT_EQ(pa[i].rgbGreen, pe[i].rgbGreen) << "palette " << i;
        EXPECT_EQ(pa[i].rgbBlue, pe[i].rgbBlue) << "palette " << i;
    }
    unsigned width = FreeImage_GetWidth(e.get());
    unsigned fullBytes = width / 8;
    // Keeps the high bits of the last byte that belong to the picture. For a width of 1020: 1020 %
    // 8 = 4, so the mask is 0xF0 and 127 whole bytes come before it. Widths 1016 and 648 are
    // multiples of 8 and skip this check.
    BYTE lastMask = static_cast<BYTE>(0xFF << (8 - width % 8));
    for (unsigned y = 0; y < FreeImage_GetHeight(e.get()); ++y) {
        const BYTE* re = FreeImage_GetScanLine(e.get(), static_cast<int>(y));
        const BYTE* ra = FreeImage_GetScanLine(a.get(), static_cast<int>(y));
        ASSERT_EQ(0, memcmp(re, ra, fullBytes)) << "row " << y;
        if (width % 8) {
            ASSERT_EQ(re[fullBytes] & lastMask, ra[fullBytes] & lastMask) << "row " << y;
        }
    }
    // Uncompressed 1-bit BMP: 14 + 40 header bytes, two palette entries.
    QFile f(actualPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray head = f.read(54);
    auto le32 = [&](int at) {
        return uint32_t(uint8_t(head[at])) | uint32_t(uint8_t(head[at + 1])) << 8 |
               uint32_t(uint8_t(head[at + 2])) << 16 | uint32_t(uint8_t(head[at + 3])) << 24;
    };
    EXPECT_EQ(head.left(2), QByteArray("BM"));
    // The pixel data starts at 62 = 14 + 40 + 2 × 4 palette bytes. Offset 28 holds the bit depth
    // and offset 30 the compression, which must be 0 (none).
    EXPECT_EQ(le32(10), 62u);
    EXPECT_EQ(uint8_t(head[28]), 1);
    EXPECT_EQ(le32(30), 0u);
    // Rows are padded to four bytes. For a width of 1016: (1016 + 31) / 32 × 4 = 128 bytes, so a
    // 1016x648 mask is 62 + 128 × 648 = 83006 bytes.
    unsigned rowBytes = (width + 31) / 32 * 4;
    EXPECT_EQ(f.size(), qint64(62 + rowBytes * FreeImage_GetHeight(e.get())));
}

QSize previewSize(QLabel* label)
{
    QPixmap p = label->pixmap(Qt::ReturnByValue);
    // A label with no picture gives an invalid QSize, which equals QSize().
    return p.isNull() ? QSize() : p.size();
}

class ToolWindowTest : public ::testing::Test {
protected:
    // The executable's folder is shared by every test in the process. The four mask names are
    // removed before each test, whether a file or a folder holds them, since one test puts a
    // folder under a mask name. The umask is fixed at 022 so the mode of a written mask does not
    // depend on the inherited umask.
    void SetUp() override
    {
        exeDir = testExeDir();
        ASSERT_FALSE(exeDir.isEmpty());
        // Source pictures live outside the executable's folder, so strayFiles never lists them.
        pictures = testTopDir() + "/pictures";
        QDir().mkpath(pictures);
        // Start each test with no masks beside the executable.
        for (const char* name : {"kValid.bmp", "kValidR.bmp", "erasing_custom.bmp",
                                 "erasing_custom_r.bmp"}) {
            QString p = exeDir + "/" + name;
            QFileInfo info(p);
            if (info.isDir())
                QDir(p).removeRecursively();
            else
                QFile::remove(p);
        }
        umask(022);
    }

    void makeWindow() { window.reset(new Widget); }

    template <class T>
    T* child(const char* name)
    {
        // A missing child is reported by name, but the test goes on. Callers that use the pointer
        // assert on it first.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString mask(const char* name) const { return exeDir + "/" + name; }

    // Presses the front erase button and answers the dialogs it opens.
    std::vector<SeenDialog> pressFront(const std::vector<Answer>& answers)
    {
        QPushButton* button = child<QPushButton>("pushButtonzm1");
        return runWithDialogs([button]() { button->click(); }, answers);
    }

    // Files in the executable's folder other than the test program.
    QStringList strayFiles() const
    {
        // Folders are listed too, so a folder left under a mask name shows up as stray.
        QStringList names = QDir(exeDir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.removeAll("rwsettool_test");
        return names;
    }

    QString exeDir;
    QString pictures;
    std::unique_ptr<Widget> window;
};

// The window has one tab, the erase page. The geometry table below is checked twice, at the
// starting size and after resizing to the maximum, 465x790, and must match both times. Only the
// erase page's front button, its preview label3 and its note labelzy2 are visible.
TEST_F(ToolWindowTest, ShippedLayoutShowsOnlyTheFrontEraseMask)
{
    makeWindow();
    window->show();
    EXPECT_EQ(window->objectName(), "Widget");
    EXPECT_EQ(window->windowTitle(), "KORVAN-G470RW 设置工具");
    EXPECT_EQ(window->size(), QSize(460, 455));
    EXPECT_EQ(window->minimumSize(), QSize(460, 450));
    EXPECT_EQ(window->maximumSize(), QSize(465, 790));

    auto* tabs = child<QTabWidget>("tabWidget");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "擦写区域");
    EXPECT_EQ(tabs->widget(0), child<QWidget>("tab2"));
    EXPECT_EQ(tabs->geometry(), QRect(9, 9, 441, 440));
    EXPECT_EQ(tabs->maximumSize(), QSize(450, 770));
    EXPECT_EQ(tabs->elideMode(), Qt::ElideNone);
    EXPECT_FALSE(tabs->usesScrollButtons());
    // The other pages are built but out of the tab bar, and hidden.
    for (const char* page : {"tab1", "tab3", "tab4"}) {
        QWidget* w = child<QWidget>(page);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(tabs->indexOf(w), -1) << page;
        EXPECT_FALSE(w->isVisible()) << page;
    }

    struct Expect {
        const char* name;
        QRect geometry;
        const char* text;  // nullptr: not a button
        bool visible;
    };
    const Expect widgets[] = {
        {"pushButtonzm", {0, 10, 101, 41}, "正面", false},
        {"pushButtonbm", {0, 340, 101, 41}, "反面", false},
        {"label2", {110, 340, 321, 321}, nullptr, false},
        {"labelzy", {0, 670, 431, 61}, nullptr, false},
        {"label1", {110, 10, 321, 321}, nullptr, false},
        {"pushButtonbm1", {0, 340, 101, 41}, "反面", false},
        {"pushButtonzm1", {0, 10, 101, 41}, "正面", true},
        {"label3", {110, 10, 321, 321}, nullptr, true},
        {"label4", {110, 340, 321, 321}, nullptr, false},
        {"labelzy2", {0, 340, 431, 61}, nullptr, true},
        {"sendbutton", {310, 420, 99, 27}, "发送", false},
        {"listWidget", {0, 0, 291, 231}, nullptr, false},
        {"detectbutton", {310, 90, 99, 27}, "搜索", false},
        {"textEdit", {0, 260, 291, 371}, nullptr, false},
    };
    for (int size = 0; size < 2; ++size) {
        // Pages have no layout: resizing the window moves nothing.
        if (size == 1)
            window->resize(465, 790);
        for (const Expect& e : widgets) {
            QWidget* w = child<QWidget>(e.name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->geometry(), e.geometry) << e.name;
            EXPECT_EQ(w->isVisible(), e.visible) << e.name;
            if (e.text) {
                EXPECT_EQ(qobject_cast<QPushButton*>(w)->text(), e.text) << e.name;
            }
        }
    }
    EXPECT_EQ(child<QLabel>("labelzy2")->text(), kEraseNote);
    EXPECT_EQ(child<QLabel>("labelzy")->text(), kPrintNote);
    EXPECT_EQ(child<QLabel>("label1")->frameShape(), QFrame::Box);
    EXPECT_EQ(child<QLabel>("label3")->frameShape(), QFrame::Panel);
    EXPECT_EQ(child<QLabel>("label3")->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(child<QLabel>("label3")->text().isEmpty());

    // Stacking order of the erase page, bottom first.
    QStringList order;
    // Only widget children are taken, in the order the page keeps them.
    for (QObject* o : child<QWidget>("tab2")->children())
        if (o->isWidgetType())
            order << o->objectName();
    EXPECT_EQ(order, QStringList({"label3", "pushButtonbm1", "pushButtonzm1", "label4", "labelzy2"}));
}

// Previews keep the mask's aspect ratio: 1016x648 shows as 307x196 and 648x1016 as 195x307. A
// preview that shows a picture loses its frame.
TEST_F(ToolWindowTest, InstalledMasksArePreviewedAtStart)
{
    writePicture(mask("erasing_custom.bmp"), makeBitmap(1016, 648, 1, kBlack, kWhite, 1));
    writePicture(mask("kValid.bmp"), makeBitmap(648, 1016, 1, kBlack, kWhite, 2));
    makeWindow();
    EXPECT_EQ(previewSize(child<QLabel>("label3")), QSize(307, 196));
    EXPECT_EQ(child<QLabel>("label3")->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(previewSize(child<QLabel>("label1")), QSize(195, 307));
    // Missing masks leave their previews empty and framed.
    EXPECT_EQ(previewSize(child<QLabel>("label2")), QSize());
    EXPECT_EQ(child<QLabel>("label2")->frameShape(), QFrame::Box);
    EXPECT_EQ(previewSize(child<QLabel>("label4")), QSize());
    EXPECT_EQ(child<QLabel>("label4")->frameShape(), QFrame::Panel);
}

// A fifo under a mask's name blocks nothing: the window opens and its
// preview stays empty, as for a missing mask.
TEST_F(ToolWindowTest, FifoUnderAMaskNameBlocksNothing)
{
    // Opening a fifo for reading waits for a writer. If the window did that, SIGALRM would end the
    // whole test program after 20 seconds.
    ASSERT_EQ(mkfifo(mask("erasing_custom.bmp").toUtf8().constData(), 0644), 0);
    writePicture(mask("kValid.bmp"), makeBitmap(648, 1016, 1, kBlack, kWhite, 2));
    alarm(20);  // a window that blocks ends the test program instead of hanging
    makeWindow();
    alarm(0);
    EXPECT_EQ(previewSize(child<QLabel>("label3")), QSize());
    EXPECT_EQ(child<QLabel>("label3")->frameShape(), QFrame::Panel);
    EXPECT_EQ(previewSize(child<QLabel>("label1")), QSize(195, 307));
    // Removes the fifo so later tests do not meet it, even if SetUp's clean-up missed it.
    QFile::remove(mask("erasing_custom.bmp"));
}

struct InstallCase {
    const char* name;
    int width;
    int height;
    const char* fileName;
    RGBQUAD c0, c1;
    QSize preview;
};

void PrintTo(const InstallCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstallTest : public ToolWindowTest, public ::testing::WithParamInterface<InstallCase> {};

// One answer means one dialog: a valid picture is installed with no message box. The mask must be
// bit for bit the picture with its palette, so red and blue stay red and blue and an upper-case
// .BMP name is accepted. It is the only file beside the executable, and its mode is 0644.
TEST_P(InstallTest, InstallsThePictureUnchangedBesideTheExecutable)
{
    const InstallCase& c = GetParam();
    QString picture = writePicture(pictures + "/" + c.fileName,
                                   makeBitmap(c.width, c.height, 1, c.c0, c.c1, 7));
    makeWindow();
    std::vector<SeenDialog> seen = pressFront({Answer::file(picture)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].fileDialog);
    EXPECT_EQ(seen[0].title, "选择图片");
    // The first dialog opens at the working folder.
    EXPECT_EQ(seen[0].directory, QDir::currentPath());
    EXPECT_EQ(seen[0].nameFilters, QStringList({"所有(*)", "bmp(*.bmp)"}));

    expectSameMonoBmp(picture, mask("erasing_custom.bmp"));
    EXPECT_EQ(previewSize(child<QLabel>("label3")), c.preview);
    EXPECT_EQ(child<QLabel>("label3")->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(strayFiles(), QStringList({"erasing_custom.bmp"}));
    struct stat st;
    ASSERT_EQ(stat(mask("erasing_custom.bmp").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the filter must be able to read the mask";
}

INSTANTIATE_TEST_SUITE_P(
    Masks, InstallTest,
    ::testing::Values(InstallCase{"Landscape", 1016, 648, "landscape.bmp", kBlack, kWhite, {307, 196}},
                      InstallCase{"Portrait", 648, 1016, "portrait.bmp", kBlack, kWhite, {195, 307}},
                      InstallCase{"UpperCaseExtensionRedBlue", 1016, 648, "COLOURS.BMP", kRed, kBlue,
                                  {307, 196}}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

// text points at the message constant that the refusal is expected to show.
struct RefuseCase {
    const char* name;
    int width;
    int height;
    int bpp;
    const char* fileName;
    FREE_IMAGE_FORMAT format;
    const QString* text;
};

void PrintTo(const RefuseCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefuseTest : public ToolWindowTest, public ::testing::WithParamInterface<RefuseCase> {};

// The file dialog is followed by a critical box with a parent and only an OK button, and nothing
// is written. 1016x656 and 656x1016 match neither allowed size. 8-bit and 24-bit pictures, PNG
// data under a .bmp name, a .dib name and a name with no extension all get the format message.
TEST_P(RefuseTest, RefusesWithAMessageAndWritesNothing)
{
    const RefuseCase& c = GetParam();
    QString picture = writePicture(pictures + "/" + c.fileName,
                                   makeBitmap(c.width, c.height, c.bpp, kBlack, kWhite, 3), c.format);
    makeWindow();
    std::vector<SeenDialog> seen = pressFront({Answer::file(picture), Answer::ok()});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].fileDialog);
    EXPECT_EQ(seen[1].title, "注意");
    EXPECT_EQ(seen[1].text, *c.text);
    EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(seen[1].hasParent);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(",").toStdString();
    EXPECT_EQ(previewSize(child<QLabel>("label3")), QSize());

    // The next dialog opens at the refused file.
    seen = pressFront({Answer::cancel()});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].directory, pictures);
    EXPECT_EQ(seen[0].fileName, c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RefuseTest,
    ::testing::Values(RefuseCase{"TooTall", 1016, 656, 1, "tall.bmp", FIF_BMP, &kSizeText},
                      RefuseCase{"TooWide", 656, 1016, 1, "wide.bmp", FIF_BMP, &kSizeText},
                      RefuseCase{"Grey8Bit", 1016, 648, 8, "grey.bmp", FIF_BMP, &kFormatText},
                      RefuseCase{"Colour24Bit", 648, 1016, 24, "colour.bmp", FIF_BMP, &kFormatText},
                      RefuseCase{"PngNamedBmp", 1016, 648, 1, "png.bmp", FIF_PNG, &kFormatText},
                      RefuseCase{"DibExtension", 1016, 648, 1, "mono.dib", FIF_BMP, &kFormatText},
                      RefuseCase{"NoExtension", 1016, 648, 1, "mono", FIF_BMP, &kFormatText}),
    [](const ::testing::TestParamInfo<RefuseCase>& info) { return std::string(info.param.name); });

// An open reader of the first mask still reads its old bytes after the second install. The second
// mask therefore takes the name as a new file and does not overwrite the old one in place.
TEST_F(ToolWindowTest, InstallingTwiceReplacesTheMaskAtomically)
{
    QString first = writePicture(pictures + "/first.bmp", makeBitmap(1016, 648, 1, kBlack, kWhite, 11));
    QString second = writePicture(pictures + "/second.bmp", makeBitmap(648, 1016, 1, kWhite, kBlack, 12));
    makeWindow();
    pressFront({Answer::file(first)});
    expectSameMonoBmp(first, mask("erasing_custom.bmp"));

    // A reader that opened the old mask keeps reading all of it.
    QFile reader(mask("erasing_custom.bmp"));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // peek reads without moving the position, so the readAll below starts again from the first
    // byte.
    QByteArray firstBytes = reader.peek(reader.size());
    ASSERT_GT(firstBytes.size(), 62);

    // After an installation the next dialog has no file preselected.
    std::vector<SeenDialog> seen = pressFront({Answer::file(second)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].fileName.isEmpty()) << seen[0].fileName.toStdString();
    expectSameMonoBmp(second, mask("erasing_custom.bmp"));
    // The preview turns to the second, portrait mask's 195x307.
    EXPECT_EQ(previewSize(child<QLabel>("label3")), QSize(195, 307));
    EXPECT_EQ(reader.readAll(), firstBytes);
    EXPECT_EQ(strayFiles(), QStringList({"erasing_custom.bmp"}));

    // A cancelled dialog writes nothing and leaves the next one unselected.
    pressFront({Answer::cancel()});
    seen = pressFront({Answer::cancel()});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].fileName.isEmpty());
    expectSameMonoBmp(second, mask("erasing_custom.bmp"));
}

// The hidden buttons still react to click(). Each one writes its own mask file and fills its own
// preview, and none of them writes the front erase mask.
TEST_F(ToolWindowTest, HiddenMaskButtonsWriteTheirOwnFiles)
{
    QString picture = writePicture(pictures + "/mask.bmp", makeBitmap(1016, 648, 1, kBlack, kWhite, 5));
    makeWindow();
    struct Mask {
        const char* button;
        const char* file;
        const char* label;
    };
    const Mask masks[] = {{"pushButtonzm", "kValid.bmp", "label1"},
                          {"pushButtonbm", "kValidR.bmp", "label2"},
                          {"pushButtonbm1", "erasing_custom_r.bmp", "label4"}};
    for (const Mask& s : masks) {
        QPushButton* b = child<QPushButton>(s.button);
        runWithDialogs([b]() { b->click(); }, {Answer::file(picture)});
        expectSameMonoBmp(picture, mask(s.file));
        EXPECT_EQ(previewSize(child<QLabel>(s.label)), QSize(307, 196)) << s.label;
    }
    EXPECT_FALSE(QFile::exists(mask("erasing_custom.bmp")));
}

struct SaveFailCase {
    const char* name;
    bool folderReadOnly;  // else the target name is taken by a folder
};

void PrintTo(const SaveFailCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveFailTest : public ToolWindowTest, public ::testing::WithParamInterface<SaveFailCase> {};

// Root ignores a read-only folder, so that case is skipped for it. In the read-only case a first
// install succeeds, so the earlier preview, 307x196, and the old mask must survive. With a folder
// under the mask's name the preview stays empty. The message names the full target path.
TEST_P(SaveFailTest, ReportsTheFailureAndKeepsThePreview)
{
    const SaveFailCase& c = GetParam();
    if (c.folderReadOnly && geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QString first = writePicture(pictures + "/first.bmp", makeBitmap(1016, 648, 1, kBlack, kWhite, 21));
    QString second = writePicture(pictures + "/second.bmp", makeBitmap(648, 1016, 1, kBlack, kWhite, 22));
    makeWindow();
    QSize before;
    if (c.folderReadOnly) {
        pressFront({Answer::file(first)});
        before = QSize(307, 196);
        ASSERT_EQ(chmod(exeDir.toUtf8().constData(), 0555), 0);
    } else {
        ASSERT_TRUE(QDir().mkpath(mask("erasing_custom.bmp")));
    }
    QStringList filesBefore = strayFiles();

    std::vector<SeenDialog> seen = pressFront({Answer::file(second), Answer::ok()});
    // The folder is made writable again before any assertion can end the test early, so the next
    // test's SetUp can still clean it.
    if (c.folderReadOnly)
        chmod(exeDir.toUtf8().constData(), 0755);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "注意");
    EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[1].text, QString("图片保存失败,未能写入\"%1\"").arg(mask("erasing_custom.bmp")));
    EXPECT_EQ(previewSize(child<QLabel>("label3")), before);
    // An unchanged folder listing shows that the failed write left no temporary file behind.
    EXPECT_EQ(strayFiles(), filesBefore) << "no temporary file is left behind";
    if (c.folderReadOnly) {
        expectSameMonoBmp(first, mask("erasing_custom.bmp"));
    } else {
        EXPECT_TRUE(QFileInfo(mask("erasing_custom.bmp")).isDir());
    }
}

// Each case is named by its name field in the test names.
INSTANTIATE_TEST_SUITE_P(Targets, SaveFailTest,
                         ::testing::Values(SaveFailCase{"TargetIsAFolder", false},
                                           SaveFailCase{"FolderReadOnly", true}),
                         [](const ::testing::TestParamInfo<SaveFailCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
