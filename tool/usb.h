// Raw USB sending for rwsettool: bulk OUT on endpoint 0x01 of interface 0,
// over libusb's default context.
#ifndef RWSETTOOL_USB_H
#define RWSETTOOL_USB_H

#include <libusb.h>

// Starts the default context; false when libusb could not start.
bool USBInit();
libusb_device_handle* USBOpenDevice(libusb_device* dev);
int USBTrans(libusb_device_handle* handle, char* data, int len);
void SendData(libusb_device_handle* handle, char* data, int len);
void USBExit(libusb_device_handle** handle);
void PrintAddress(libusb_device* dev);
const char* ErrorInf(int code);

#endif
