/*
 * Answers the requests of the reader process by calling FreeXL and packing the results into reply
 * payloads; framing and the pipe stay with the caller. open() comes first and leaves a handle only
 * for a workbook that can be read, which is what lets requests follow. handle() then passes each
 * request to selectSheet() or readColumn(), and a column can be read only from the sheet last
 * selected with success. Failures come back as a status byte, not as exceptions.
 */
#include "sources/xlsread/xls_source.h"

#include "sources/xlsread/xls_wire.h"

#include <freexl.h>

namespace qunfa::xlsread {

using namespace xlswire;

namespace {

std::string failed(int rc)
{
    // FreeXL's codes are signed; the cast keeps the bits, so -2 travels as FE FF FF FF and reads
    // back as an i32.
    std::string out;
    putU8(out, Failed);
    putU32(out, uint32_t(rc));
    return out;
}

std::string status(Status s)
{
    std::string out;
    putU8(out, s);
    return out;
}

// One cell as it stands, typed: the program that reads it formats numbers.
void putCell(std::string &out, const FreeXL_CellValue &v)
{
    switch (v.type) {
    case FREEXL_CELL_INT:
        putU8(out, Int);
        putU32(out, uint32_t(v.value.int_value));
        return;
    case FREEXL_CELL_DOUBLE:
        putU8(out, Double);
        putF64(out, v.value.double_value);
        return;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: {
        // FreeXL hands dates and times over as text already, so they share this branch. A null
        // pointer goes out as a Text of length 0, not as Empty.
        const char *t = v.value.text_value;
        // A cell's text is at most 32767 characters; a longer one is a
        // damaged file and is cut rather than sent whole.
        std::string_view text = t ? std::string_view(t, strnlen(t, 4 * 32767)) : std::string_view();
        putU8(out, Text);
        putText(out, text);
        return;
    }
    default:
        putU8(out, Empty);
        return;
    }
}

} // namespace

XlsSource::~XlsSource()
{
    if (m_handle)
        freexl_close(m_handle);
}

std::string XlsSource::open(const char *path)
{
    const void *handle = nullptr;
    const int rc = freexl_open(path, &handle);
    if (rc != FREEXL_OK) {
        // A failed open may still have set the handle. It is released here and m_handle stays
        // null, so opened() is false.
        if (handle)
            freexl_close(handle);
        return failed(rc);
    }
    m_handle = handle;
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(m_handle);
        m_handle = nullptr;
        return status(Password);
    }
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &m_sheets);
    // Collected apart from the reply because the count goes before the names and is known only
    // after the loop.
    std::string names;
    uint32_t count = 0;
    for (unsigned i = 0; i < m_sheets && i <= 0xFFFF; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name) {
            putText(names, name);
            ++count;
        }
    }
    std::string out;
    putU8(out, Ok);
    putU32(out, count);
    return out + names;
}

std::string XlsSource::handle(std::string_view request)
{
    // atEnd() makes the length exact: 5 bytes for a selection, 13 for a column read. Anything
    // shorter or longer is Bad.
    Reader in(request);
    uint8_t op = 0;
    uint32_t a = 0, b = 0, c = 0;
    if (!m_handle || !in.u8(op))
        return status(Bad);
    if (op == SelectSheet && in.u32(a) && in.atEnd())
        return selectSheet(a);
    if (op == ReadColumn && in.u32(a) && in.u32(b) && in.u32(c) && in.atEnd())
        return readColumn(a, b, c);
    return status(Bad);
}

std::string XlsSource::selectSheet(unsigned index)
{
    // Cleared before anything can fail, so after a failed selection readColumn() answers Bad
    // instead of using the old sheet's bounds.
    m_selected = false;
    m_rows = 0;
    m_columns = 0;
    if (index >= m_sheets || index > 0xFFFF)
        return status(Bad);
    int rc = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(m_handle, &rows, &columns);
    if (rc != FREEXL_OK)
        return failed(rc);
    std::string out;
    putU8(out, Ok);
    putU32(out, rows);
    putU32(out, rows == 0 ? 0 : columns);
    for (unsigned col = 0; rows > 0 && col < columns; ++col) {
        FreeXL_CellValue v;
        const int cellRc = freexl_get_cell_value(m_handle, 0, static_cast<unsigned short>(col), &v);
        if (cellRc != FREEXL_OK)
            return failed(cellRc);
        putCell(out, v);
    }
    // A sheet without rows has no columns either, for reads as for the reply.
    m_selected = true;
    m_rows = rows;
    m_columns = rows == 0 ? 0 : columns;
    return out;
}

std::string XlsSource::readColumn(unsigned column, unsigned row, unsigned bytes)
{
    if (!m_selected || column >= m_columns)
        return status(Bad);
    // The size is checked before each cell, so the last one may overshoot: with `bytes` 12 and Int
    // cells of 5 bytes, the third starts at 10 and ends at 15. A row past the end gives Ok with no
    // cells.
    std::string cells;
    uint32_t n = 0;
    // At least one cell, then as many as fit in about `bytes`.
    for (; row < m_rows && (n == 0 || cells.size() < bytes) && cells.size() < kMaxFrame / 2; ++row, ++n) {
        FreeXL_CellValue v;
        const int rc = freexl_get_cell_value(m_handle, row, static_cast<unsigned short>(column), &v);
        if (rc != FREEXL_OK)
            return failed(rc);
        putCell(cells, v);
    }
    std::string out;
    putU8(out, Ok);
    putU32(out, n);
    return out + cells;
}

} // namespace qunfa::xlsread
