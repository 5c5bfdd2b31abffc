// One printer command: an owned, zero-filled byte buffer and its length.
#ifndef KV_CMD_H
#define KV_CMD_H

class Cmd {
public:
    // A size of 0 or less gives an empty command (no buffer). A buffer that
    // cannot be allocated also leaves the command empty.
    explicit Cmd(int size);
    Cmd(const Cmd& other);
    Cmd& operator=(const Cmd& other);
    ~Cmd();

    // Clamped index: below 0 gives the first byte, at or past the end the last.
    unsigned char& operator[](int index);

    operator unsigned char*() const { return m_pData; }
    unsigned char* Data() const { return m_pData; }
    int GetLen() const { return m_nLen; }
    bool IsEmpty() const { return m_pData == nullptr; }

private:
    void Alloc(int size);

    unsigned char* m_pData;
    int m_nLen;
};

#endif
