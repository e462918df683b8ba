#pragma once
// The further columns a list keeps beside each number (a name, an order
// number...): their names in order in the table queue_fields, a row's values
// in sendqueue.Fields, joined by U+001F in that order. A list of numbers only
// has no names and every Fields is NULL. Every reader and writer of the
// fields goes through this class.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qunfa {

class Connection;

class RecipientFields {
public:
    static constexpr char16_t kSeparator = u'\x1f';

    // The kept names in order; empty for a list of numbers only.
    static QStringList names(Connection &conn);
    // Keeps the names not kept yet, after the others; returns the position
    // of each given name among all the kept names. Inside the caller's
    // transaction, if any.
    static QList<int> addNames(Connection &conn, const QStringList &names);
    // Forgets every name (the list was emptied).
    static void clearNames(Connection &conn);

    // A value as stored: control characters (U+0000..U+001F) become a
    // space, so that the separator never occurs inside one.
    static QString clean(QStringView value);
    // Appends a cleaned value to `out`.
    static void appendClean(QString &out, QStringView value);
    // The values (in the order of the names) as stored; trailing empty
    // values are left out, and a row with no value at all is NULL (a null
    // QString).
    static QString encode(const QStringList &values);
    // The stored text as `count` values; missing ones are empty.
    static QStringList decode(QStringView stored, qsizetype count);

    // The stored fields of rows whose values come in another order than
    // the names (an import's kept columns): value i goes to position
    // positions[i] among the names.
    class Encoder {
    public:
        explicit Encoder(const QList<int> &positions);
        // values: one per position given, in that order. A null QString
        // when every value is empty.
        QString encode(const QStringView *values) const;

    private:
        QList<int> m_valueAt; // per name position: the value's index, or -1
    };
};

} // namespace qunfa
