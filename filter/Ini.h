// A small reader for INI-style text files: sections of key = value strings,
// read whole into memory by OpenFile.
#ifndef KV_INI_H
#define KV_INI_H

#include <cstdio>
#include <map>
#include <string>

class CIni {
public:
    CIni() = default;
    virtual ~CIni();
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    // 0 after reading the file, 2 when it cannot be opened.
    int OpenFile(const char* path, const char* mode);
    // Copies the value (empty when missing) into out, which must hold it; 0.
    int GetKey(const char* section, const char* key, char* out);
    int GetInt(const char* section, const char* key);
    std::string GetStr(const char* section, const char* key);
    int CloseFile();
    void Enum();

protected:
    FILE* m_pFile = nullptr;
    char m_value[256] = {};
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

#endif
