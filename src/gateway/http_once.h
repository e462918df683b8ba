#pragma once
// One HTTP GET on a connection of its own, written once. Unlike
// QNetworkAccessManager, which writes a request again when the connection
// closes before the answer (harmless under an idempotency key, a second copy
// of every message for Kannel), nothing here is ever repeated, and a failure
// tells whether the request went out at all.
#include "http_call.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace qunfa::gateway {

// url: http:// or https://, with path and query as they go on the wire. The
// proxy of the environment applies. Failures before the request was written
// (refused, no such host, the proxy or TLS failing, no connection in time)
// have codes that outcomeOf() calls NothingSent; after it, Timeout,
// ConnectionLost or MalformedAnswer.
HttpExchange httpGetOnce(const QUrl &url, int timeoutMs, qint64 maxBody, const QList<QSslCertificate> &extraCas = {});

} // namespace qunfa::gateway
