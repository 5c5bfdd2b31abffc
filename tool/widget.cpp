#include "widget.h"
#include "ui_widget.h"
#include "usb.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPixmap>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path of a file in a folder given without its trailing "/". Both parts are
// substituted at once, so a "%" in the folder name stays as it is.
QString inFolder(const QString& folder, const QString& name)
{
    return QString("%1/%2").arg(folder, name);
}

// FreeImage I/O over a stdio stream, so that a mask can be written to an
// already opened temporary file.
unsigned DLL_CALLCONV ioRead(void* buffer, unsigned size, unsigned count, fi_handle h)
{
    return static_cast<unsigned>(fread(buffer, size, count, static_cast<FILE*>(h)));
}

unsigned DLL_CALLCONV ioWrite(void* buffer, unsigned size, unsigned count, fi_handle h)
{
    return static_cast<unsigned>(fwrite(buffer, size, count, static_cast<FILE*>(h)));
}

int DLL_CALLCONV ioSeek(fi_handle h, long offset, int origin)
{
    return fseek(static_cast<FILE*>(h), offset, origin);
}

long DLL_CALLCONV ioTell(fi_handle h)
{
    return ftell(static_cast<FILE*>(h));
}

// Writes the bitmap as a BMP file into a new file beside the target and
// renames it into place, so that the filter reading the mask at the same
// time sees either the old file or the new one.
bool writeBmpReplacing(const QByteArray& target, FIBITMAP* bitmap)
{
    QByteArray tmp = target + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;

    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;

    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(tmp.constData());
        return false;
    }
    FreeImageIO io = {ioRead, ioWrite, ioSeek, ioTell};
    ok = ok && FreeImage_SaveToHandle(FIF_BMP, bitmap, &io, file, BMP_DEFAULT);
    ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = (fclose(file) == 0) && ok;
    ok = ok && rename(tmp.constData(), target.constData()) == 0;
    if (!ok)
        unlink(tmp.constData());
    return ok;
}

// The whole of a picture file, opened so that a fifo or a device under a
// mask's name never blocks the window: only a regular file is read.
bool readRegularFile(const QByteArray& path, QByteArray* bytes)
{
    int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    char piece[65536];
    while (ok) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes->append(piece, static_cast<int>(n));
    }
    close(fd);
    return ok;
}

} // namespace

Widget::Widget(QWidget* parent)
    : QWidget(parent),
      imagePath("."),
      fileFilter("所有(*);; bmp(*.bmp)"),
      loadedBitmap(nullptr),
      longSide(0),
      shortSide(0),
      needLong(1016),
      needShort(648),
      devList(nullptr),
      formUi(new Ui_Widget),
      maskNames{"kValid.bmp", "kValidR.bmp", "erasing_custom.bmp", "erasing_custom_r.bmp"}
{
    formUi->setupUi(this);
    setWindowTitle("KORVAN-G470RW 设置工具");

    // The USB page and the empty page stay alive but leave the tab bar.
    formUi->tabWidget->setCurrentIndex(0);
    formUi->tabWidget->removeTab(2);
    formUi->tabWidget->removeTab(2);

    formUi->labelzy->setText(
        QString("注意:该图片黑色部分是有效打印区域\n且图片为\"%1x%2\"或者\"%2x%1\"大小的bmp图片")
            .arg(needLong)
            .arg(needShort));
    formUi->labelzy2->setText(
        QString("注意:该图片黑色部分是擦写区域\n且图片为\"%1x%2\"或者\"%2x%1\"大小的bmp图片")
            .arg(needLong)
            .arg(needShort));

    VZQ7250();
    AppPath();

    QLabel* previews[4] = {formUi->label1, formUi->label2, formUi->label3, formUi->label4};
    for (int i = 0; i < 4; ++i)
        SetImage2Label(inFolder(appPath, maskNames[i]), previews[i]);

    devList = nullptr;
    usbReady = USBInit();
}

Widget::~Widget()
{
    delete formUi;
    if (loadedBitmap)
        FreeImage_Unload(loadedBitmap);
    if (devList)
        libusb_free_device_list(devList, 1);
}

void Widget::on_pushButtonzm_clicked()
{
    CheckImage(inFolder(appPath, maskNames[0]), formUi->label1);
}

void Widget::on_pushButtonbm_clicked()
{
    CheckImage(inFolder(appPath, maskNames[1]), formUi->label2);
}

void Widget::on_pushButtonzm1_clicked()
{
    CheckImage(inFolder(appPath, maskNames[2]), formUi->label3);
}

void Widget::on_pushButtonbm1_clicked()
{
    CheckImage(inFolder(appPath, maskNames[3]), formUi->label4);
}

// The shipped layout: only the front erase mask is offered.
void Widget::VZQ7250()
{
    resize(width(), height() - 330);
    formUi->tabWidget->resize(441, 440);
    formUi->tabWidget->removeTab(0);
    formUi->label4->hide();
    formUi->pushButtonbm1->hide();
    formUi->labelzy2->move(0, 340);
}

void Widget::AppPath()
{
    std::vector<char> buf(100, 0);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return;
        if (static_cast<size_t>(n) < buf.size()) {
            QString path = QString::fromUtf8(buf.data(), static_cast<int>(n));
            appPath = path.left(path.lastIndexOf('/'));
            return;
        }
        // The path filled the buffer and may be cut: try a larger one.
        buf.assign(buf.size() * 2, 0);
    }
}

void Widget::SetImage2Label(const QString& path, QLabel* label)
{
    QByteArray bytes;
    if (!readRegularFile(path.toUtf8(), &bytes))
        return;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return;
    label->setFrameShape(QFrame::NoFrame);
    QSize target(static_cast<int>(image.width() / 3.3), static_cast<int>(image.height() / 3.3));
    label->setPixmap(QPixmap::fromImage(
        image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool Widget::ChooseImage()
{
    imagePath = QFileDialog::getOpenFileName(this, "选择图片", imagePath, fileFilter);
    return !imagePath.isEmpty();
}

bool Widget::DetectFormat(FIBITMAP** bitmap)
{
    // A picture refused by the previous test is not needed any more.
    if (*bitmap) {
        FreeImage_Unload(*bitmap);
        *bitmap = nullptr;
    }
    QByteArray path = imagePath.toUtf8();
    *bitmap = FreeImage_Load(FIF_BMP, path.constData(), BMP_DEFAULT);

    bool formatOk = *bitmap && FreeImage_GetFIFFromFilename(path.constData()) == FIF_BMP &&
                    FreeImage_GetBPP(*bitmap) == 1;
    int width = *bitmap ? static_cast<int>(FreeImage_GetWidth(*bitmap)) : 0;
    int height = *bitmap ? static_cast<int>(FreeImage_GetHeight(*bitmap)) : 0;
    longSide = qMax(width, height);
    shortSide = qMin(width, height);

    if (!formatOk) {
        QMessageBox::critical(this, "注意", "图片不是单色图或者不是bmp格式,请重新选择确认");
        return false;
    }
    if (longSide != needLong || shortSide != needShort) {
        QMessageBox::critical(this, "注意",
                              QString("图片尺寸不符合\"%1x%2\"或者\"%2x%1\"")
                                  .arg(needLong)
                                  .arg(needShort));
        return false;
    }
    return true;
}

bool Widget::SaveImage(const QString& target, FIBITMAP** bitmap)
{
    bool ok = writeBmpReplacing(target.toUtf8(), *bitmap);
    FreeImage_Unload(*bitmap);
    *bitmap = nullptr;
    imagePath.clear();
    return ok;
}

void Widget::CheckImage(const QString& target, QLabel* preview)
{
    if (!ChooseImage())
        return;
    if (!DetectFormat(&loadedBitmap))
        return;
    const QString chosen = imagePath;
    if (!SaveImage(target, &loadedBitmap)) {
        // The preview keeps showing what is installed.
        QMessageBox::critical(this, "注意", QString("图片保存失败,未能写入\"%1\"").arg(target));
        return;
    }
    SetImage2Label(chosen, preview);
}

void Widget::on_detectbutton_clicked()
{
    AllUsbDev();
}

// Lists the USB devices that name their manufacturer. A device that denies
// access ends the search.
void Widget::AllUsbDev()
{
    formUi->listWidget->clear();
    if (devList) {
        libusb_free_device_list(devList, 1);
        devList = nullptr;
    }
    // Without a started library there is no device list to take.
    if (!usbReady) {
        printf("libusb init failed\n");
        return;
    }
    ssize_t count = libusb_get_device_list(nullptr, &devList);
    printf("usb dev count:%d\n", static_cast<int>(count));
    if (count < 0) {
        devList = nullptr;
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* dev = devList[i];
        libusb_device_descriptor desc;
        int r = libusb_get_device_descriptor(dev, &desc);
        if (r != 0) {
            printf("获取设备描述符失败(%d)", r);
            continue;
        }
        libusb_device_handle* handle = nullptr;
        r = libusb_open(dev, &handle);
        if (r == LIBUSB_ERROR_ACCESS)
            break;
        if (r != 0) {
            printf("打开设备失败(%d)", r);
            continue;
        }
        if (desc.iManufacturer != 0) {
            unsigned char manufacturer[128] = {0};
            r = libusb_get_string_descriptor_ascii(handle, desc.iManufacturer, manufacturer,
                                                   sizeof(manufacturer));
            if (r < 0) {
                printf("获取产商名称失败(%d)", r);
            } else {
                unsigned char product[128] = {0};
                if (desc.iProduct == 0 ||
                    libusb_get_string_descriptor_ascii(handle, desc.iProduct, product,
                                                       sizeof(product)) < 0)
                    product[0] = 0;
                auto* item = new QListWidgetItem(
                    QString::fromUtf8(reinterpret_cast<char*>(manufacturer)) +
                    QString::fromUtf8(reinterpret_cast<char*>(product)));
                item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(dev)));
                formUi->listWidget->addItem(item);
            }
        }
        libusb_close(handle);
    }
}

void Widget::on_sendbutton_clicked()
{
    QListWidgetItem* item = formUi->listWidget->currentItem();
    if (!item) {
        QMessageBox::critical(formUi->tabWidget->widget(1), "警告", "当前未选择USB设备");
        return;
    }
    if (!USBInit())
        return;
    auto* dev = reinterpret_cast<libusb_device*>(item->data(Qt::UserRole).value<quintptr>());
    libusb_device_handle* handle = USBOpenDevice(dev);
    if (!handle)
        return;
    QByteArray bytes = formUi->textEdit->toPlainText().toUtf8();
    SendData(handle, bytes.data(), bytes.size());
    libusb_close(handle);
}
