// The one window of rwsettool: checks monochrome BMP pictures and installs
// them as the printer's mask bitmaps beside the executable.
#ifndef RWSETTOOL_WIDGET_H
#define RWSETTOOL_WIDGET_H

#include <QString>
#include <QWidget>

#include <FreeImage.h>
#include <libusb.h>

class QLabel;
class Ui_Widget;

class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget* parent = nullptr);
    ~Widget();

private slots:
    void on_pushButtonzm_clicked();
    void on_pushButtonbm_clicked();
    void on_sendbutton_clicked();
    void on_detectbutton_clicked();
    void on_pushButtonzm1_clicked();
    void on_pushButtonbm1_clicked();

private:
    void CheckImage(const QString& target, QLabel* preview);
    bool ChooseImage();
    bool DetectFormat(FIBITMAP** bitmap);
    void SetImage2Label(const QString& path, QLabel* label);
    bool SaveImage(const QString& target, FIBITMAP** bitmap);
    void AppPath();
    void VZQ7250();
    void AllUsbDev();

    QString imagePath;
    QString fileFilter;
    QString appPath;
    FIBITMAP* loadedBitmap;
    int longSide;
    int shortSide;
    int needLong;
    int needShort;
    libusb_device** devList;
    bool usbReady = false;  // the default libusb context started
    Ui_Widget* formUi;
    QString maskNames[4];
};

#endif
