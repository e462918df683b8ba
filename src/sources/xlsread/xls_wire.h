#pragma once
// The framed messages between the workbook reader process (qunfa-xlsread)
// and the program that started it, over one stream socket.
//
// frame   := u32 length, then `length` bytes of payload (little-endian)
// request := u8 op, then u32 arguments
//   'S' sheet            select a worksheet (index in workbook order)
//   'R' column row bytes cells of a column from a row on, about `bytes` long
// reply   := u8 status, then
//   status Ok:       what the request asks for (below)
//   status Failed:   i32 FreeXL error code
//   status Password: nothing (the workbook is protected)
//   status Bad:      nothing (a request the reader does not understand)
// The first reply comes unasked, after the workbook is opened: u32 n and the
// n worksheet names as texts. 'S' answers u32 rows, u32 columns and the cells
// of the first row. 'R' answers u32 n and n cells.
// text := u32 length, UTF-8 bytes; cell := u8 kind, then i32 (Int), f64
// (Double), text (Text) or nothing (Empty).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qunfa::xlswire {

enum Status : uint8_t { Ok = 0, Failed = 1, Password = 2, Bad = 3 };
enum CellKind : uint8_t { Empty = 0, Int = 1, Double = 2, Text = 3 };
enum Op : uint8_t { SelectSheet = 'S', ReadColumn = 'R' };

// Largest frame either side accepts: a column chunk is cut well below it,
// but one cell may hold a long text.
inline constexpr uint32_t kMaxFrame = 16u * 1024 * 1024;

inline void putU8(std::string &out, uint8_t v) { out.push_back(char(v)); }
inline void putU32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void putF64(std::string &out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(char((bits >> (8 * i)) & 0xFF));
}
inline void putText(std::string &out, std::string_view text)
{
    putU32(out, uint32_t(text.size()));
    out.append(text);
}
// Prefixes a payload with its length.
inline std::string frame(const std::string &payload)
{
    std::string out;
    putU32(out, uint32_t(payload.size()));
    return out + payload;
}

// Reads a payload from its start; every getter fails (returns false) once
// the payload runs out, and stays failed.
class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}
    bool u8(uint8_t &v)
    {
        if (!need(1))
            return false;
        v = uint8_t(m_data[m_pos++]);
        return true;
    }
    bool u32(uint32_t &v)
    {
        if (!need(4))
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(m_data[m_pos + i])) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool f64(double &v)
    {
        if (!need(8))
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(uint8_t(m_data[m_pos + i])) << (8 * i);
        m_pos += 8;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool text(std::string_view &v)
    {
        uint32_t n = 0;
        if (!u32(n) || !need(n))
            return false;
        v = m_data.substr(m_pos, n);
        m_pos += n;
        return true;
    }
    bool atEnd() const { return m_ok && m_pos == m_data.size(); }

private:
    bool need(size_t n)
    {
        m_ok = m_ok && m_data.size() - m_pos >= n;
        return m_ok;
    }
    std::string_view m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace qunfa::xlswire
