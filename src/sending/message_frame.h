#pragma once
// What every message carries besides the operator's text: the signature
// 【name】 that Chinese channels require, first or last, and the opt-out text
// (回T退订). The window's measure, the run and qunfa-cli all send and count
// the framed text made here.
#include "storage/settings.h"

#include <QString>

namespace qunfa {

// The signature as sent: 【name】 (brackets the operator typed are not doubled).
QString signatureText(const QString &name);
// The text with the opt-out text appended and the signature placed, each
// unless the text holds it already; an empty text stays empty.
QString frameMessage(const QString &text, const MessageFrameValues &frame);
// Whether the text starts or ends with a signature 【...】.
bool hasSignature(const QString &text);

} // namespace qunfa
