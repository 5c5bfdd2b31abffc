// Makes the data files of the printer models' folders below a root:
//   kvdatagen ROOT  ->  ROOT/opt/korvan/<model>_driver/bin/...
#include "masks.h"
#include "profiles.h"

#include <FreeImage.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

// The erase masks of a rewritable card whose rewritable layer covers the
// given area; the chip and stripe masks keep their part of it unerased.
bool WriteEraseMasks(const std::string& folder, const CardArea& rewritable)
{
    struct {
        const char* file;
        bool erases;
        const CardArea* kept;
    } const masks[] = {
        {"erasing_black.bmp", true, nullptr},
        {"erasing_white.bmp", false, nullptr},
        {"erasing_ISO.bmp", true, &kIsoChip},
        {"erasing_AFNOR.bmp", true, &kAfnorChip},
        {"erasing_Magnetic.bmp", true, &kMagneticStripe},
    };
    for (const auto& m : masks) {
        CardMask mask(false);
        if (m.erases) mask.Paint(rewritable, true);
        if (m.kept != nullptr) mask.Paint(*m.kept, false);
        if (!mask.Save(folder + m.file)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];

    std::vector<uint8_t> srgb, card;
    if (!BuildSrgbProfile(srgb) || !BuildCardProfile(card)) {
        std::fprintf(stderr, "kvdatagen: cannot build the ICC profiles\n");
        return 1;
    }

    FreeImage_Initialise(FALSE);
    struct {
        const char* name;
        bool colour;                 // black panel masks
        const CardArea* rewritable;  // erase masks, for this rewritable area
    } const folders[] = {
        {"card470_driver", true, nullptr},
        {"card580_driver", true, nullptr},
        // The hybrid clears the colour page wherever its erase mask is
        // black, so its masks mark only the card's rewritable band.
        {"card6900_driver", true, &kRewritableBand},
        {"g470rw_driver", false, &kWholePicture},
    };
    bool ok = true;
    for (const auto& f : folders) {
        const std::string folder = root + "/opt/korvan/" + f.name + "/bin/";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ok = ok && !ec && WriteFile(folder + "sRGB.icc", srgb) && WriteFile(folder + "cms.icc", card);
        if (f.colour)
            ok = ok && CardMask(true).Save(folder + "kValid.bmp") &&
                 CardMask(true).Save(folder + "kValidR.bmp");
        if (f.rewritable != nullptr) ok = ok && WriteEraseMasks(folder, *f.rewritable);
        if (!ok) {
            std::fprintf(stderr, "kvdatagen: cannot write the files of %s\n", folder.c_str());
            break;
        }
    }
    FreeImage_DeInitialise();
    return ok ? 0 : 1;
}
