// Fuzz target: arbitrary text as an INI file, read by CIni and asked for
// every section and key it holds, and for some it does not.
//
// Input: the file's bytes.
#include "fuzz_support.h"

#include "Ini.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// The sections as read, looked at from outside.
class IniPeer : public CIni {
public:
    const std::map<std::string, std::map<std::string, std::string>>& Sections() const
    {
        return m_sections;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvfuzz::Scratch::Get().Root() + "/fuzz.ini";
    KV_FUZZ_CHECK(kvfuzz::Scratch::WriteFile(path, data, size), "cannot write %s", path.c_str());

    IniPeer ini;
    KV_FUZZ_CHECK(ini.OpenFile(path.c_str(), "r") == 0, "a readable file was not read");
    // A copy: the getters add the sections they are asked for.
    const auto sections = ini.Sections();
    KV_FUZZ_CHECK(sections.count("") == 1, "no section of the empty name");

    for (const auto& section : sections) {
        for (const auto& entry : section.second) {
            const std::string& value = entry.second;
            // Every value fits the getters' buffer, with its ending zero.
            KV_FUZZ_CHECK(value.size() < 255, "a value of %zu bytes", value.size());
            if (section.first.find('\0') != std::string::npos ||
                entry.first.find('\0') != std::string::npos)
                continue;  // a C string cannot name it
            char out[256];
            memset(out, 0x7E, sizeof out);
            KV_FUZZ_CHECK(ini.GetKey(section.first.c_str(), entry.first.c_str(), out) == 0,
                          "GetKey failed");
            KV_FUZZ_CHECK(value == out, "GetKey gives another value");
            KV_FUZZ_CHECK(ini.GetStr(section.first.c_str(), entry.first.c_str()) == value,
                          "GetStr gives another value");
            const int number = ini.GetInt(section.first.c_str(), entry.first.c_str());
            KV_FUZZ_CHECK(number == static_cast<int>(strtol(value.c_str(), nullptr, 10)),
                          "GetInt of \"%s\" gives %d", value.c_str(), number);
        }
        // A key that is not there reads as empty.
        const char* const missing = "\x01missing";
        if (section.second.count(missing) == 0 && section.first.find('\0') == std::string::npos)
            KV_FUZZ_CHECK(ini.GetStr(section.first.c_str(), missing).empty() &&
                              ini.GetInt(section.first.c_str(), missing) == 0,
                          "a missing key has a value");
    }
    if (sections.count("\x01no section") == 0)
        KV_FUZZ_CHECK(ini.GetStr("\x01no section", "key").empty(), "a missing section has a key");
    ini.Enum();

    // Reading the file again gives the same sections.
    KV_FUZZ_CHECK(ini.OpenFile(path.c_str(), "r") == 0, "a second read failed");
    KV_FUZZ_CHECK(ini.Sections() == sections, "a second read gives other sections");
    KV_FUZZ_CHECK(ini.CloseFile() == 0 && ini.CloseFile() == 0, "CloseFile failed");
    return 0;
}
