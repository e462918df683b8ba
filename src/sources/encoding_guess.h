#pragma once
// Telling GB text from UTF-8 when the bytes are valid in both.
#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

namespace qunfa {

// Whether bytes that decode without error as UTF-8 (to utf8Reading) are more
// likely GB18030 text. Some GB characters happen to form two-byte UTF-8
// sequences ("郑伟强" reads as U+05A3 U+03B0 U+01FF), so validity alone
// does not decide. Each reading is scored by how many of its characters a
// real text would hardly hold: for UTF-8, control characters, marks that
// follow nothing they could belong to, letters of several scripts run
// together, accented letters without any Latin letter beside them, private
// use and unassigned characters; for GB, characters outside GB2312 (GBK
// additions count less than user-defined and four-byte ones). GB wins only
// when its reading is the less odd one, so real UTF-8 text in Greek,
// Cyrillic or accented Latin stays UTF-8. Pass the whole text or a large
// sample; the two must cover the same bytes.
bool gbReadingIsLikelier(QStringView utf8Reading, QByteArrayView bytes);

// The same weighing over a text read a piece at a time, so a large file is
// never held whole. Every piece but the last ends with a byte below 0x30:
// such a byte is a character of its own in UTF-8 and in GB18030 and ends
// every run of characters the weighing looks at.
class EncodingWeigher {
public:
    void add(QStringView utf8Reading, QByteArrayView bytes);
    bool gbLikelier() const { return m_utf8Odd > 0 && m_gbOdd < m_utf8Odd; }

private:
    qint64 m_utf8Odd = 0;
    qint64 m_gbOdd = 0;
};

} // namespace qunfa
