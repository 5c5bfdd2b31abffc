/*
 * Owns one calloc'd byte buffer per command; the length is set only when allocation succeeds, so
 * an empty command always reports length 0.
 */
#include "Cmd.h"

#include <cstdlib>
#include <cstring>

Cmd::Cmd(int size) : m_pData(nullptr), m_nLen(0)
{
    Alloc(size);
}

Cmd::Cmd(const Cmd& other) : m_pData(nullptr), m_nLen(0)
{
    Alloc(other.m_nLen);
    if (m_pData != nullptr)
        memcpy(m_pData, other.m_pData, static_cast<size_t>(m_nLen));
}

Cmd& Cmd::operator=(const Cmd& other)
{
    if (this != &other) {
        // The copy is built before anything changes, then takes the old buffer so its destructor
        // frees it; if the copy cannot allocate, this command becomes empty.
        Cmd copy(other);
        unsigned char* data = m_pData;
        m_pData = copy.m_pData;
        m_nLen = copy.m_nLen;
        copy.m_pData = data;
    }
    return *this;
}

Cmd::~Cmd()
{
    free(m_pData);
}

void Cmd::Alloc(int size)
{
    if (size <= 0)
        return;
    m_pData = static_cast<unsigned char*>(calloc(static_cast<size_t>(size), 1));
    if (m_pData != nullptr)
        m_nLen = size;
}

unsigned char& Cmd::operator[](int index)
{
    // Callers never index an empty command; a scratch byte keeps a stray
    // call from touching memory that is not ours.
    static unsigned char scratch;
    if (m_pData == nullptr)
        return scratch = 0;
    if (index < 0)
        index = 0;
    // Example: with length 4, index 9 clamps to 3 and index -2 to 0.
    if (index >= m_nLen)
        index = m_nLen - 1;
    return m_pData[index];
}
