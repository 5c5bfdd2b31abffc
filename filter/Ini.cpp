#include "Ini.h"

#include <cstdlib>
#include <cstring>

CIni::~CIni()
{
    m_sections.clear();
    CloseFile();
}

int CIni::OpenFile(const char* path, const char* mode)
{
    // A file still open from an earlier read is not left behind.
    CloseFile();
    if (!path || !mode) return 2;
    m_pFile = fopen(path, mode);
    if (!m_pFile) return 2;

    m_sections.clear();
    std::string sectionName;
    std::map<std::string, std::string> keys;
    char buffer[256];
    // A line longer than 255 characters arrives in pieces, each a line of its own.
    while (fgets(buffer, sizeof(buffer), m_pFile)) {
        std::string line = buffer;
        size_t pos = line.find('\n');
        if (pos != std::string::npos) line.erase(pos, 1);
        pos = line.find('\r');
        if (pos != std::string::npos) line.erase(pos, 1);

        size_t open = line.find('[');
        size_t close = line.find(']');
        if (open != std::string::npos && close != std::string::npos) {
            // The "[" goes, then the character one before where the "]" was:
            // the "]" itself when it came after the "[", else its left neighbour.
            line.erase(open, 1);
            if (close > 0)
                line.erase(close - 1, 1);
            else
                line.erase(close, 1);  // "]" first: nothing stands before it, the "]" goes
            m_sections[sectionName] = keys;
            keys.clear();
            sectionName = line;
        } else if ((pos = line.find('=')) != std::string::npos) {
            keys[line.substr(0, pos)] = line.substr(pos + 1);
        }
    }
    m_sections[sectionName] = keys;
    return 0;
}

int CIni::GetKey(const char* section, const char* key, char* out)
{
    if (!section || !key || !out) return 0;
    // The lookup leaves a missing section behind, empty.
    std::map<std::string, std::string> keys = m_sections[section];
    auto it = keys.find(key);
    const std::string value = it == keys.end() ? std::string() : it->second;
    memcpy(out, value.c_str(), value.size() + 1);
    return 0;
}

int CIni::GetInt(const char* section, const char* key)
{
    memset(m_value, 0, sizeof(m_value));
    if (GetKey(section, key, m_value) != 0) return 0;
    return static_cast<int>(strtol(m_value, nullptr, 10));
}

std::string CIni::GetStr(const char* section, const char* key)
{
    memset(m_value, 0, sizeof(m_value));
    GetKey(section, key, m_value);
    return std::string(m_value);
}

int CIni::CloseFile()
{
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    return 0;
}

void CIni::Enum() {}
