#pragma once
// The send queue (the table sendqueue: ID, Mobile, Fields) and every statement on
// it. IDs grow with insertion and are never given out twice, so ID order is
// the order the numbers came in. Statements are prepared on first use and
// kept for the life of the object: a caller that works row by row keeps one
// SendQueue for the whole job.
#include "storage/sqlite.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace qunfa {

class SendQueue {
public:
    explicit SendQueue(Connection &conn) : m_conn(conn) {}
    SendQueue(const SendQueue &) = delete;
    SendQueue &operator=(const SendQueue &) = delete;

    qint64 count();
    // The highest ID in use, 0 for an empty queue.
    qint64 lastId();
    // The lowest ID in use, 0 for an empty queue.
    qint64 firstId();
    // How many rows have an ID above `id`.
    qint64 countAfter(qint64 id);

    // A row as read: the number's UTF-8 text without a copy (nullptr for a
    // row without a number), valid only during the call.
    using Visit = std::function<void(qint64 id, const char *utf8, int size)>;
    // Up to `limit` rows after `afterId`, in ID order; returns how many.
    qint64 readPage(qint64 afterId, qint64 limit, const Visit &visit);
    // The same with each row's stored fields (storage/recipient_fields.h;
    // nullptr for a row without).
    using VisitFields = std::function<void(qint64 id, const char *utf8, int size, const char *fields, int fieldsSize)>;
    qint64 readPage(qint64 afterId, qint64 limit, const VisitFields &visit);
    // Up to `limit` rows from ID `fromId` on in ID order (backward: from it
    // down, highest first), the first `skip` of them passed over; returns
    // how many were visited.
    qint64 readFrom(qint64 fromId, bool backward, qint64 skip, qint64 limit, const VisitFields &visit);
    // Every row in ID order, until `visit` returns false.
    void readAll(const std::function<bool(qint64 id, const char *utf8, int size)> &visit);
    // Every row with a number, newest first.
    void readNumbersNewestFirst(const Visit &visit);
    // The numbers of the rows that have one, in ID order.
    QStringList numbers();

    // Appends a number (a null QString: a row without one); returns its ID.
    qint64 append(const QString &mobile);
    // The same from UTF-8 bytes, without conversion (bulk inserts).
    void appendUtf8(const char *utf8, int size);
    // The same with the row's stored fields (a null array: NULL).
    void appendUtf8(const char *utf8, int size, const QByteArray &fields);
    // Appends `count` numbers head + 0000, head + 0001, ... in one statement
    // that asks `goOn()` (an SQL function the caller registered) before each
    // number and stops when it says 0. Returns how many rows it added.
    qint64 appendSection(const QByteArray &head, qint64 count);

    // Removes row `id` if it still holds `mobile`; false when it is gone.
    // With `fields`, the row's stored fields are read first into it.
    bool take(qint64 id, const QString &mobile, QString *fields = nullptr);
    // Whether the list holds the number as written.
    bool holds(const QString &mobile);
    // Puts a number back under its former ID; false when the ID is in use.
    bool putBack(qint64 id, const QString &mobile, const QString &fields = {});
    // Appends a number with its stored fields (a null QString: none).
    void appendWithFields(const QString &mobile, const QString &fields);
    void remove(qint64 id);
    // Empties the queue and forgets its kept names; returns how many rows went.
    qint64 clear();
    // Gives the rows a random order: new IDs above every ID used so far.
    // Drops and builds the Mobile index again; the caller holds a savepoint.
    void shuffle();

    // The clean-up of the list; each returns how many rows went.
    // The rows of one carrier (mob_type in CarrierPrefix, which the caller
    // makes sure exists).
    qint64 removeCarrier(int type);
    // The PHS numbers: written with their area code, so starting with 0.
    qint64 removePhs();
    // The rows that match a condition written by the condition builder
    // (processing/condition_builder.h), its values bound to its ?s.
    qint64 removeWhere(const QString &condition, const QVariantList &values = {});
    // Duplicates in one statement, the newest row of each number staying
    // (PostgreSQL: the rows never leave the server).
    qint64 removeDuplicatesOnServer();

    // The statement texts, for the benchmark's baseline on the raw API and
    // the tests' reference.
    static QString removeCarrierStatement(int type, bool postgres = false);
    // The carrier (mob_type, or NULL) of the number bound to ?1, by the rule
    // removeCarrierStatement removes by.
    static QString carrierOfStatement(bool postgres = false);
    // The set-based form of the duplicate rule that removeDuplicates in
    // processing/ runs in one pass.
    static QString removeDuplicatesStatement(bool postgres = false);
    static QString removePhsStatement();

private:
    // The table numbers with the carrier of each (the rule of both above).
    static QString withCarrier(const QString &numbers, bool postgres);
    Statement &cached(std::optional<Statement> &slot, const char *sql);
    Connection &m_conn;
    std::optional<Statement> m_append, m_appendFields, m_take, m_takeFields, m_back, m_remove, m_holds;
};

} // namespace qunfa
