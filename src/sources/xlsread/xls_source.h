#pragma once
// What qunfa-xlsread does with a workbook: opens it through FreeXL and turns
// each request into its reply payload (see xls_wire.h). Apart from the
// process and its pipe, so that the fuzz target drives the same code.
#include <string>
#include <string_view>

namespace qunfa::xlsread {

class XlsSource {
public:
    XlsSource() = default;
    ~XlsSource();
    XlsSource(const XlsSource &) = delete;
    XlsSource &operator=(const XlsSource &) = delete;

    // Opens the workbook; the reply payload to send first. opened() tells
    // whether requests can follow.
    std::string open(const char *path);
    bool opened() const { return m_handle != nullptr; }
    // The reply payload to one request payload.
    std::string handle(std::string_view request);

private:
    std::string selectSheet(unsigned index);
    std::string readColumn(unsigned column, unsigned row, unsigned bytes);
    const void *m_handle = nullptr;
    unsigned m_sheets = 0;
    bool m_selected = false;
    unsigned m_rows = 0;
    unsigned m_columns = 0;
};

} // namespace qunfa::xlsread
