// Small helpers shared by the filter's components.
#ifndef KV_COMMON_H
#define KV_COMMON_H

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

// The filter's one-second pause (after a page, between status polls). A
// build made for fuzzing (KV_FUZZ_BUILD) runs thousands of jobs a minute
// and leaves it out; the shipped filter always pauses.
void PauseOneSecond();

#endif
