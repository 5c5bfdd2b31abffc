// A stand-in for the filter in the emulator's own tests: it talks to the
// printer the way the filter's link does (stdout, drain request, back-channel
// read) and reports on stderr what it read.
//   feed card, ack read; status polls until ready (at most 10);
//   standard input copied to stdout, ack read; out card; exit argv[1].
// With argv[1] "hang" it sleeps instead; with "spin" it runs the processor
// at full speed until it has used 1.5 s of it (or 20 s have passed).
#include <cups/sidechannel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

ssize_t reply(char* buf, size_t max) {
    fflush(stdout);
    char sc[1024];
    int len = sizeof sc;
    cups_sc_status_t st = cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, sc, &len, 5.0);
    if (st != CUPS_SC_STATUS_OK) {
        fprintf(stderr, "drain %d\n", int(st));
        return -1;
    }
    ssize_t n = cupsBackChannelRead(buf, max, 5.0);
    if (n <= 0) fprintf(stderr, "read %zd\n", n);
    return n;
}

void put(const unsigned char* b, size_t n) { fwrite(b, 1, n, stdout); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "hang") == 0) {
        sleep(60);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "spin") == 0) {
        const time_t end = time(nullptr) + 20;
        volatile unsigned long spins = 0;
        while (clock() < 3 * CLOCKS_PER_SEC / 2 && time(nullptr) < end) ++spins;
        return 0;
    }
    if (const char* say = getenv("KVFAKE_SAY")) fprintf(stderr, "say %s\n", say);
    const unsigned char feed[16] = {0x1B, 0x50, 0, 0, 8};
    const unsigned char status[8] = {0x1C, 0x41, 0x50};
    const unsigned char out[16] = {0x1B, 0x45, 0, 0, 8};
    char buf[64];

    put(feed, sizeof feed);
    ssize_t n = reply(buf, 8);
    if (n > 0) fprintf(stderr, "ack %zd\n", n);
    for (int i = 0; i < 10; ++i) {
        put(status, sizeof status);
        if (reply(buf, 40) < 20) break;
        unsigned main = unsigned((unsigned char)buf[16]) << 24 | unsigned((unsigned char)buf[17]) << 16 |
                        unsigned((unsigned char)buf[18]) << 8 | (unsigned char)buf[19];
        fprintf(stderr, "status %08X\n", main);
        if (main != 0x4D000101 && main != 0x4D000A01) break;
    }
    size_t k;
    while ((k = fread(buf, 1, sizeof buf, stdin)) > 0) put(reinterpret_cast<unsigned char*>(buf), k);
    n = reply(buf, 8);
    if (n > 0) fprintf(stderr, "ack %zd\n", n);
    put(out, sizeof out);
    return argc > 1 ? atoi(argv[1]) : 0;
}
