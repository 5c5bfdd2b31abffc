// kvemu-run: runs a program (the filter) against the emulated printer, or
// decodes a saved printer stream, and writes the transcript and the panels.
#include "kvemu.h"
#include "kvemu_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void usage() {
    fprintf(stderr,
            "usage: kvemu-run [-o OPTIONS] [-i INPUT] [-t SECONDS] [-e NAME=VALUE]... -d OUTDIR"
            " -- PROGRAM [ARG]...\n"
            "       kvemu-run [-o OPTIONS] -x STREAM -d OUTDIR\n"
            "OPTIONS as in a kvemu device URI, e.g. model=471&busy=2&fault=late&delay=500\n"
            "Writes OUTDIR/transcript.txt, dialogue.txt, stderr.txt, one PNG per panel and\n"
            "one preview-card<N>-<front|back>.png per card side.\n");
}

// Each command adds 0 or 1 through its bool; for commands PANEL, FEED and RWERASE the count is 2.
size_t panelCount(const kvemu::Result& r) {
    size_t n = 0;
    for (auto& c : r.commands)
        n += c.name == "PANEL" || c.name == "RWIMAGE" || c.name == "RWERASE";
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    kvemu::RunOptions opt;
    std::string outDir, decodePath;
    // Every option takes the next argument as its value; "--" ends the options and leaves i on the
    // program's name.
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // An option given as the last argument has no value, which is a usage error like an
        // unknown option; 125 is kept for kvemu-run's own failures.
        if (i + 1 >= argc) {
            usage();
            return 125;
        }
        std::string v = argv[++i];
        if (a == "-o") {
            std::string err;
            if (!kvemu::parseOptions(v, opt.script, opt.model, opt.rawDataSize, &err)) {
                fprintf(stderr, "kvemu-run: %s\n", err.c_str());
                return 125;
            }
        } else if (a == "-i") {
            opt.stdinPath = v;
        } else if (a == "-t") {
            // Seconds may be fractional: "2.5" becomes 2500 ms; text that is not a number gives 0.
            opt.timeout = std::chrono::milliseconds(long(atof(v.c_str()) * 1000));
        } else if (a == "-e") {
            opt.env.push_back(v);
        } else if (a == "-d") {
            outDir = v;
        } else if (a == "-x") {
            decodePath = v;
        } else {
            usage();
            return 125;
        }
    }
    // An output folder is required, and so is either a stream to decode or a program after "--".
    // With -x set, any program is ignored.
    if (outDir.empty() || (decodePath.empty() && i >= argc)) {
        usage();
        return 125;
    }

    kvemu::Result result;
    int code = 0;
    std::string stderrText;
    // Decoding a saved stream has no program and no drains, so the result has commands and a byte
    // count but no exchanges, and no stderr.txt is written.
    if (!decodePath.empty()) {
        std::ifstream f(decodePath, std::ios::binary);
        if (!f) {
            fprintf(stderr, "kvemu-run: cannot read %s\n", decodePath.c_str());
            return 125;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        kvemu::Decoder dec(opt.model);
        // A size of 0 leaves the decoder's own raw data size in place.
        if (opt.rawDataSize) dec.setRawDataSize(opt.rawDataSize);
        dec.feed(bytes);
        dec.finish();
        result.commands = dec.commands();
        result.bytes = dec.bytesFed();
        result.model = opt.model;
        result.rawDataSize = dec.rawDataSize();
    } else {
        std::vector<std::string> args(argv + i, argv + argc);
        kvemu::RunResult rr = kvemu::runProgram(args, opt);
        if (!rr.error.empty()) {
            fprintf(stderr, "kvemu-run: %s\n", rr.error.c_str());
            return 125;
        }
        result = rr.emu;
        stderrText = rr.stderrText;
        // The exit code follows the shell's convention: 124 on timeout, then 128 plus the signal
        // (SIGSEGV, 11, gives 139), else the program's status.
        code = rr.timedOut ? 124 : rr.termSignal ? 128 + rr.termSignal : rr.exitStatus;
        printf("kvemu-run: exit %d%s, %zu bytes of stderr\n", rr.exitStatus,
               rr.timedOut ? " (timed out, killed)" : "", stderrText.size());
    }

    std::string err;
    // The results are saved even when the program failed, so its transcript can be inspected.
    bool ok = kvemu::saveResult(result, outDir, &err);
    int dirfd = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0 && decodePath.empty())
        ok = kvemu::detail::writeFileAt(dirfd, "stderr.txt", stderrText, &err) && ok;
    if (dirfd >= 0) close(dirfd);
    if (!ok) {
        fprintf(stderr, "kvemu-run: %s\n", err.c_str());
        return 125;
    }
    printf("kvemu-run: %zu bytes, %zu commands, %zu panels, %zu card sides, %zu replies -> %s\n",
           result.bytes, result.commands.size(), panelCount(result),
           kvemu::cardPreviews(result.commands, result.model).size(), result.exchanges.size(),
           outDir.c_str());
    // The program's derived code is returned, so a caller sees the outcome of the run and not only
    // whether saving worked.
    return code;
}
