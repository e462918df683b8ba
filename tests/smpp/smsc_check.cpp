/*
 * Groups accepted submissions by destination and rebuilds each number's text from the six-byte
 * headers of its parts. The first pass stores parts by sequence number and notes contradictions;
 * the second joins them in ascending order, as QMap iterates by key, and judges whether one
 * complete message arrived.
 */
#include "smsc_check.h"

#include "gateway/smpp_pdu.h"

#include <QMap>

namespace qunfa::test {

QHash<QString, Received> received(const QList<SmscEvent> &accepted)
{
    struct Parts {
        QMap<int, QByteArray> bySeq;
        int ref = -1, total = -1, coding = -1;
        int sms = 0;
        bool ok = true;
    };
    QHash<QString, Parts> parts;
    for (const SmscEvent &e : accepted) {
        Parts &p = parts[e.dest];
        ++p.sms;
        if (p.coding >= 0 && p.coding != e.dcs)
            p.ok = false;
        p.coding = e.dcs;
        if (!(e.esm & smpp::kEsmUdhi)) {
            p.ok = p.ok && p.bySeq.isEmpty() && p.total < 0;
            p.total = 1;
            p.bySeq.insert(1, e.sm);
            continue;
        }
        const QByteArray &sm = e.sm;
        if (sm.size() < 6 || sm[0] != 5 || sm[1] != 0 || sm[2] != 3) {
            p.ok = false;
            continue;
        }
        const int ref = quint8(sm[3]), total = quint8(sm[4]), seq = quint8(sm[5]);
        // A repeated part replaces the earlier one in bySeq but still raises sms, so three SMS for
        // a two-part text also fail the final count.
        if ((p.ref >= 0 && p.ref != ref) || (p.total >= 0 && p.total != total) || seq < 1 || seq > total
            || p.bySeq.contains(seq))
            p.ok = false;
        p.ref = ref;
        p.total = total;
        p.bySeq.insert(seq, sm.mid(6));
    }
    QHash<QString, Received> out;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        const Parts &p = it.value();
        Received r;
        r.sms = p.sms;
        r.wellFormed = p.ok && p.bySeq.size() == p.total && p.sms == p.total;
        for (const QByteArray &bytes : p.bySeq)
            r.text += smpp::decodeText(bytes, quint8(p.coding), false);
        out.insert(it.key(), r);
    }
    return out;
}

} // namespace qunfa::test
