#pragma once
// A text as the SMS that carry it: the GSM 7-bit default alphabet where
// every character of the text has a place in it, else UCS-2; one SMS when
// it fits, else segments that leave room for the concatenation header.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace qunfa::sms {

inline constexpr quint8 kCodingGsm = 0;  // SMPP data_coding: SMSC default alphabet
inline constexpr quint8 kCodingUcs2 = 8;

inline constexpr int kGsmSingle = 160;   // septets
inline constexpr int kGsmSegment = 153;
inline constexpr int kUcs2Single = 70;   // UTF-16 units
inline constexpr int kUcs2Segment = 67;
// A concatenation header names at most 255 segments.
inline constexpr int kMaxSegments = 255;

// Whether every character has a place in the default alphabet or its
// extension table.
bool gsmEncodable(QStringView text);
// The septets, one per octet (an extension character takes two: 0x1B and
// its code); only for text that gsmEncodable accepts.
QByteArray gsmEncode(QStringView text);
// Septets (one per octet) as text; unknown codes become '?'.
QString gsmDecode(const QByteArray &septets);

struct Split {
    quint8 coding = kCodingGsm;
    // Each the short_message of one SMS, without a header.
    std::vector<QByteArray> segments;
};
// Empty segments for an empty text; more than kMaxSegments segments when
// the text is too long for one concatenated message.
Split split(const QString &text);
int segmentCount(const QString &text);

} // namespace qunfa::sms
