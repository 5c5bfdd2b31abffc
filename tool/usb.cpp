/*
 * Sends raw bytes to a USB device through libusb's default context. USBInit starts the context,
 * and USBOpenDevice opens a device and takes interface 0. SendData splits the bytes into USBTrans
 * bulk writes, then hands the interface back to the kernel driver. USBExit closes the handle and
 * the context. PrintAddress and ErrorInf only print or name information.
 */
#include "usb.h"

#include <cstdio>

namespace {
const int kInterface = 0;
const unsigned char kEndpointOut = 0x01;
// libusb treats a timeout of 0 as no limit, so a stalled transfer blocks until the device takes
// the data.
const unsigned int kNoTimeout = 0;
const int kPiece = 4096;
}

bool USBInit()
{
    return libusb_init(nullptr) == 0;
}

// Opens the device and takes interface 0 from the kernel driver that holds
// it, if any. An interface without a kernel driver is left unclaimed.
libusb_device_handle* USBOpenDevice(libusb_device* dev)
{
    libusb_device_handle* handle = nullptr;
    if (libusb_open(dev, &handle) != 0) {
        printf("打开设备失败");
        return nullptr;
    }
    if (libusb_kernel_driver_active(handle, kInterface) == 1) {
        printf("[FuncName]:OpenPrinter libusb_kernel_driver_active == 1.\n");
        int r = libusb_detach_kernel_driver(handle, kInterface);
        if (r != 0) {
            printf("[FuncName]:OpenPrinter libusb_detach_kernel_driver != 0 (%d)\n", r);
            libusb_close(handle);
            return nullptr;
        }
        printf("[FuncName]:OpenPrinter libusb_detach_kernel_driver == 0.\n");
        r = libusb_claim_interface(handle, kInterface);
        if (r != 0)
            printf("Cannot Claim Interface (%d)\n", r);
    } else {
        printf("[FuncName]:OpenPrinter libusb_kernel_driver_active == 0.\n");
    }
    return handle;
}

int USBTrans(libusb_device_handle* handle, char* data, int len)
{
    int actual = 0;
    int r = libusb_bulk_transfer(handle, kEndpointOut, reinterpret_cast<unsigned char*>(data),
                                 len, &actual, kNoTimeout);
    // A zero result or a full byte count counts as sent; anything else returns -11.
    if (r == 0 || actual == len)
        return 0;
    printf("[FuncName]:Trans2(out) r=%d actual=%d 传输指令失败", r, actual);
    return -11;
}

// Sends the bytes in pieces of at most 4096, stopping at the first failed
// piece, then always gives interface 0 back to the kernel driver.
void SendData(libusb_device_handle* handle, char* data, int len)
{
    int pos = 0;
    int remaining = len;
    while (remaining > 0) {
        int piece = remaining < kPiece ? remaining : kPiece;
        if (USBTrans(handle, data + pos, piece) != 0)
            break;
        // pos and remaining advance by a full piece even after the short last one; for 10000 bytes
        // remaining goes 5904, 1808, -2288, ending the loop.
        pos += kPiece;
        remaining -= kPiece;
    }
    int r = libusb_release_interface(handle, kInterface);
    if (r != 0)
        printf("Cannot Release Interface: %d\n", r);
    r = libusb_attach_kernel_driver(handle, kInterface);
    printf("Attach kernel driver again (%d)\n", r);
}

void USBExit(libusb_device_handle** handle)
{
    // Closes the handle before leaving the context and clears the caller's pointer; a null pointer
    // or handle skips straight to libusb_exit.
    if (handle && *handle) {
        libusb_close(*handle);
        *handle = nullptr;
    }
    libusb_exit(nullptr);
}

void PrintAddress(libusb_device* dev)
{
    libusb_config_descriptor* config = nullptr;
    // Reads configuration index 0; reports nothing when it can't be read.
    if (libusb_get_config_descriptor(dev, 0, &config) != 0 || !config)
        return;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        if (alt.bNumEndpoints > 0)
            printf("Device Out Address=%x\n", alt.endpoint[0].bEndpointAddress);
        if (alt.bNumEndpoints > 1)
            printf("Device In Address=%x", alt.endpoint[1].bEndpointAddress);
    }
    libusb_free_config_descriptor(config);
}

const char* ErrorInf(int code)
{
    // Gives libusb's name for the error code.
    return libusb_error_name(code);
}
