// A test double of the libusb calls that rwsettool makes: scripted devices
// and a record of every call, for tests that run without USB hardware.
#ifndef RWSETTOOL_FAKE_LIBUSB_H
#define RWSETTOOL_FAKE_LIBUSB_H

#include <string>
#include <vector>

namespace fakeusb {

struct Device {
    int descriptorResult = 0;
    unsigned char iManufacturer = 1;
    unsigned char iProduct = 2;
    std::string manufacturer = "Korvan";
    std::string product = "G470RW";
    int manufacturerResult = 0;  // 0: the string is returned
    int productResult = 0;
    int openResult = 0;
    int kernelDriverActive = 1;
    int detachResult = 0;
    int claimResult = 0;
    // Bulk transfer results, one per call; calls beyond the list succeed.
    // actual < 0 means "all bytes" for that call.
    struct Bulk {
        int result;
        int actual;
    };
    std::vector<Bulk> bulk;
    // Endpoint addresses of interface 0 for the configuration descriptor.
    std::vector<unsigned char> endpoints = {0x01, 0x82};
    int configResult = 0;
};

struct Transfer {
    int device;
    unsigned char endpoint;
    unsigned int timeout;
    std::vector<unsigned char> data;
};

struct State {
    std::vector<Device> devices;
    int initResult = 0;  // not 0: the library does not start
    int listResult = 0;  // negative: the device list cannot be taken
    std::vector<std::string> calls;
    std::vector<Transfer> transfers;
    int openHandles = 0;
    int openLists = 0;
};

// Clears the devices and the record.
void reset();
State& state();

// Calls recorded for one device index ("open", "close", "detach", ...).
std::vector<std::string> callsOf(int device);

}  // namespace fakeusb

#endif
