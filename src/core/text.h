#pragma once
// A sentence for the operator, kept as its catalogue entry (the Chinese
// source of translations/qunfa_en.ts) and its arguments, so that each front
// end puts it in its own language: the window shows the Chinese, qunfa-cli
// prints the English too when asked for it.
//
// Logic writes its texts with Text::say("..."): lupdate reads those calls
// (tr is given the alias say), and nothing is translated until shown.
// Texts of a front end that are shown at once use Text::tr("...").
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <concepts>

namespace qunfa {

class Text {
    Q_DECLARE_TR_FUNCTIONS(qunfa)

public:
    Text() = default;
    // A text outside the catalogue (a file name, a peer's own reason): it is
    // shown as it stands in every language.
    Text(const QString &plain) : m_plain(plain) {} // NOLINT: plain text is a Text
    Text(const char *) = delete;                  // a literal belongs in the catalogue: say()

    // A catalogue entry; `source` must be a string literal.
    static Text say(const char *source);

    // The arguments fill %1, %2... of the source in rising order, in one
    // pass: an argument that itself holds "%1" stays as it is.
    Text arg(const Text &a) const;
    Text arg(const QString &a) const { return arg(Text(a)); }
    Text arg(double d) const { return arg(QString::number(d)); }
    template <std::integral N>
    Text arg(N n) const
    {
        return arg(QString::number(n));
    }

    template <class A, class B, class... More>
    Text arg(const A &a, const B &b, const More &...more) const
    {
        return arg(a).arg(b, more...);
    }

    // The same Chinese: what tests compare, and what the window would show.
    friend bool operator==(const Text &a, const Text &b) { return a.zh() == b.zh(); }

    // Two texts shown one after the other.
    Text operator+(const Text &more) const;

    bool isEmpty() const { return !m_source && m_plain.isEmpty() && m_parts.isEmpty(); }
    // The Chinese: what the window shows and the line of record.
    QString zh() const;
    // In the language of the installed translator (Chinese when none is).
    QString toString() const;

private:
    QString render(bool translated) const;
    const char *m_source = nullptr;
    QString m_plain;
    QList<Text> m_args;
    QList<Text> m_parts; // a concatenation
};

} // namespace qunfa
