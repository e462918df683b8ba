#pragma once
#include <QByteArray>
#include <QString>

namespace qunfa {

// The 8-bit text of the program is GB18030 (a superset of GB2312).
QByteArray toGb18030(const QString &text);
QString fromGb18030(const QByteArray &bytes);
// Length of a text in bytes of its GB18030 form.
qsizetype gb18030Length(const QString &text);

// Line breaks of typed and pasted text become CR LF, the form in which the
// message is measured and sent.
QString toCrLf(const QString &text);

} // namespace qunfa
