// The two ICC profiles of the colour correction: the page's colour space
// and the card printer's.
#ifndef KV_DATA_PROFILES_H
#define KV_DATA_PROFILES_H

#include <cstdint>
#include <vector>

// The sRGB profile (IEC 61966-2.1), as the pages arrive.
bool BuildSrgbProfile(std::vector<uint8_t>& bytes);

// A dye-sublimation card printer on a white PVC card: the profile the
// pages are corrected into.
bool BuildCardProfile(std::vector<uint8_t>& bytes);

#endif
