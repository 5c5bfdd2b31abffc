// Small helpers shared by the filter's components.
#ifndef KV_COMMON_H
#define KV_COMMON_H

#include <sys/types.h>
#include <time.h>

#include <vector>

// Frees a buffer from malloc/calloc and nulls the pointer; a null pointer
// is left alone.
void freeMem(unsigned char** p);

// The big-endian value of the first min(len, 4) bytes; 0 for len 0 or less.
unsigned int ByteToUint(const unsigned char* data, int len);

// Opens "/dev/null" onto descriptor 3 (back channel) and 4 (side channel)
// where they are not open, so that a reply read fails at once instead of
// spinning, and no file opened later lands on those numbers. Call first
// thing in main, before anything opens a file. Returns false when a
// missing descriptor could not be replaced.
bool GuardChannelDescriptors();

// Pages and planes are megabytes each and come and go with every card
// side: freed memory stays with the process for the next ones instead of
// going back to the system and being faulted in afresh.
void KeepFreedMemory();

// Opens a file that the filter finds by a fixed name (its log, masks,
// colour profiles) with open(2) flags. A fifo or a device planted under the
// name can never block the job: the open does not wait, and anything but a
// regular file is refused like a file that cannot be opened (-1). The
// descriptor returned blocks as usual and closes on exec.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0);

// The whole of such a file; false when it cannot be opened or read.
bool ReadRegularFile(const char* path, std::vector<unsigned char>& bytes);

// What a data file is at one moment: while the stamp stays the same, the
// file holds the same bytes and can be read the same way. The change time
// moves with every write, rename, link and change of permissions.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime = {};
    timespec ctime = {};

    bool operator==(const FileStamp& o) const;
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of the file as it is now; false when it cannot be opened for
// reading.
bool StampOf(const char* path, FileStamp& stamp);

// The filter's one-second pause (after a page, between status polls),
// after the printer data sent so far has left. False, without the pause,
// when that data could not be written. A build made for fuzzing
// (KV_FUZZ_BUILD) runs thousands of jobs a minute and leaves the wait out;
// the shipped filter always pauses.
bool PauseOneSecond();

#endif
