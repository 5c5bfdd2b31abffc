/*
 * Stands in for libusb in tests. Each libusb function the code calls is defined here with C
 * linkage, logs its call in g_state.calls, and returns what the test set beforehand in
 * fakeusb::State and its Device entries. A device is known by its index into g_state.devices, and
 * g_devices gives each index a fixed libusb_device address. reset() clears the state and numbers
 * g_devices; until it runs, every fake device reports index 0. openLists and openHandles rise on
 * list and open and fall on free and close, so a test can check that everything was given back.
 */
#include "fake_libusb.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <map>

// The opaque libusb types are defined here, and a device carries only its index into
// g_state.devices.
struct libusb_device {
    int index;
};

// These flags make release and attach fail with NOT_FOUND unless a claim or detach worked on this
// same handle. bulkCalls picks the next scripted bulk outcome.
struct libusb_device_handle {
    int index;
    bool claimed;
    bool detached;
    size_t bulkCalls;
};

namespace fakeusb {

namespace {
State g_state;
// get_device_list hands out these slots, one per configured device, so a test configures at most
// 64 devices.
libusb_device g_devices[64];

// Entries look like "open 3". callsOf relies on this trailing " <index>".
void record(const std::string& call, int device = -1)
{
    g_state.calls.push_back(device < 0 ? call : call + " " + std::to_string(device));
}

// at() throws std::out_of_range for an index with no configured Device.
Device& dev(int index)
{
    return g_state.devices.at(static_cast<size_t>(index));
}
}  // namespace

void reset()
{
    g_state = State();
    for (int i = 0; i < 64; ++i)
        g_devices[i].index = i;
}

State& state()
{
    return g_state;
}

std::vector<std::string> callsOf(int device)
{
    std::vector<std::string> out;
    const std::string suffix = " " + std::to_string(device);
    for (const std::string& c : g_state.calls) {
        // Matches by suffix: for device 3, "claim 0 3" gives "claim 0". The leading blank keeps "
        // 13" from matching " 3".
        if (c.size() > suffix.size() && c.compare(c.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(c.substr(0, c.size() - suffix.size()));
    }
    return out;
}

}  // namespace fakeusb

using fakeusb::g_devices;
using fakeusb::g_state;
using fakeusb::record;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    record("init");
    if (ctx)
        *ctx = nullptr;
    return g_state.initResult;
}

void LIBUSB_CALL libusb_exit(libusb_context*)
{
    record("exit");
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    record("get_device_list");
    // A negative listResult fails before allocating, so openLists stays unchanged.
    if (g_state.listResult < 0)
        return g_state.listResult;
    size_t n = g_state.devices.size();
    // One slot past n holds the null that ends the list.
    auto** out = new libusb_device*[n + 1];
    for (size_t i = 0; i < n; ++i)
        out[i] = &g_devices[i];
    out[n] = nullptr;
    *list = out;
    ++g_state.openLists;
    return static_cast<ssize_t>(n);
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    record("free_device_list");
    delete[] list;
    --g_state.openLists;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc)
{
    record("get_device_descriptor", dev->index);
    const fakeusb::Device& d = fakeusb::dev(dev->index);
    // A nonzero descriptorResult fails before desc is touched.
    if (d.descriptorResult != 0)
        return d.descriptorResult;
    std::memset(desc, 0, sizeof(*desc));
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->iManufacturer = d.iManufacturer;
    desc->iProduct = d.iProduct;
    // One configuration, matching the single config that get_config_descriptor builds.
    desc->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle)
{
    record("open", dev->index);
    const fakeusb::Device& d = fakeusb::dev(dev->index);
    if (d.openResult != 0)
        return d.openResult;
    *handle = new libusb_device_handle{dev->index, false, false, 0};
    ++g_state.openHandles;
    return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle)
{
    record("close", handle->index);
    delete handle;
    --g_state.openHandles;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                                   unsigned char* data, int length)
{
    record("get_string " + std::to_string(index), handle->index);
    const fakeusb::Device& d = fakeusb::dev(handle->index);
    const std::string* text = nullptr;
    int result = 0;
    // The manufacturer is checked first, so if both indexes are equal, the manufacturer string and
    // its result win.
    if (index == d.iManufacturer) {
        text = &d.manufacturer;
        result = d.manufacturerResult;
    } else if (index == d.iProduct) {
        text = &d.product;
        result = d.productResult;
    }
    // Index 0 is refused even when a device's iManufacturer or iProduct is 0.
    if (index == 0 || !text)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (result != 0)
        return result;
    // Copies at most length-1 bytes and then the terminator. With length 8 and "Printer Co", it
    // returns 7 and the text "Printer".
    int n = std::min<int>(static_cast<int>(text->size()), length - 1);
    std::memcpy(data, text->data(), static_cast<size_t>(n));
    data[n] = 0;
    return n;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* handle, int interface)
{
    record("kernel_driver_active " + std::to_string(interface), handle->index);
    return fakeusb::dev(handle->index).kernelDriverActive;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* handle, int interface)
{
    record("detach " + std::to_string(interface), handle->index);
    int r = fakeusb::dev(handle->index).detachResult;
    if (r == 0)
        handle->detached = true;
    return r;
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* handle, int interface)
{
    record("attach " + std::to_string(interface), handle->index);
    if (!handle->detached)
        return LIBUSB_ERROR_NOT_FOUND;
    handle->detached = false;
    return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface)
{
    record("claim " + std::to_string(interface), handle->index);
    int r = fakeusb::dev(handle->index).claimResult;
    if (r == 0)
        handle->claimed = true;
    return r;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface)
{
    record("release " + std::to_string(interface), handle->index);
    if (!handle->claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    handle->claimed = false;
    return 0;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout)
{
    record("bulk " + std::to_string(length), handle->index);
    const fakeusb::Device& d = fakeusb::dev(handle->index);
    // bulkCalls counts per handle, so a device that is opened again starts its script over.
    size_t call = handle->bulkCalls++;
    // Past the end of the script, each transfer fully succeeds, because an actual of -1 means the
    // whole length.
    fakeusb::Device::Bulk outcome{0, -1};
    if (call < d.bulk.size())
        outcome = d.bulk[call];
    int actual = outcome.actual < 0 ? length : outcome.actual;
    *transferred = actual;
    // Keeps only the first actual bytes, so a scripted short transfer records just what was said
    // to go out.
    g_state.transfers.push_back(
        {handle->index, endpoint, timeout, std::vector<unsigned char>(data, data + actual)});
    return outcome.result;
}

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* dev, uint8_t index,
                                             libusb_config_descriptor** config)
{
    record("get_config_descriptor " + std::to_string(index), dev->index);
    const fakeusb::Device& d = fakeusb::dev(dev->index);
    if (d.configResult != 0)
        return d.configResult;
    // Value-initialized, with one spare entry past those filled from d.endpoints.
    auto* endpoints = new libusb_endpoint_descriptor[d.endpoints.size() + 1]();
    for (size_t i = 0; i < d.endpoints.size(); ++i)
        endpoints[i].bEndpointAddress = d.endpoints[i];
    auto* alt = new libusb_interface_descriptor();
    alt->bNumEndpoints = static_cast<uint8_t>(d.endpoints.size());
    alt->endpoint = endpoints;
    auto* iface = new libusb_interface();
    iface->altsetting = alt;
    iface->num_altsetting = 1;
    auto* c = new libusb_config_descriptor();
    c->bNumInterfaces = 1;
    c->interface = iface;
    *config = c;
    return 0;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    record("free_config_descriptor");
    if (!config)
        return;
    // Frees in the reverse order of the allocations in get_config_descriptor.
    delete[] config->interface->altsetting->endpoint;
    delete config->interface->altsetting;
    delete config->interface;
    delete config;
}

const char* LIBUSB_CALL libusb_error_name(int code)
{
    // Only LIBUSB_ERROR_ACCESS gets a name; every other code reads as "**UNKNOWN**".
    return code == LIBUSB_ERROR_ACCESS ? "LIBUSB_ERROR_ACCESS" : "**UNKNOWN**";
}

}  // extern "C"
