/*
 * Parses a message with {column} placeholders into pieces, fills them per recipient and surveys a
 * whole run before it is sent. The constructor splits the text into literals and placeholders;
 * framed() makes a copy with signature, opt-out text and CR LF breaks, and renderInto() joins its
 * pieces with one recipient's values. surveyTemplate() does this over TemplateRecipients, list
 * rows first and then box lines, and collects parts, cost, blanks and sensitive words. Placeholder
 * positions refer to the m_text of their own object, so they must not be mixed between a template
 * and its framed copy.
 */
#include "sending/message_template.h"

#include "core/text_codec.h"
#include "sending/message_frame.h"
#include "sending/message_measure.h"
#include "sending/sensitive_words.h"
#include "sending/submitter.h"
#include "storage/recipient_db.h"

namespace qunfa {

namespace {

// Longer names are taken as text in braces, not as a column.
constexpr qsizetype kMaxNameLength = 64;

bool isOpen(QChar c)
{
    return c == u'{' || c == u'｛';
}

bool isClose(QChar c)
{
    return c == u'}' || c == u'｝';
}

// An empty value counts as blank too, as the loop finds nothing against it.
bool isBlank(const QString &value)
{
    for (const QChar c : value)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

MessageTemplate::MessageTemplate(const QString &text, const QStringList &columns) : m_text(text), m_columns(columns)
{
    // All text before literalFrom is in m_pieces already. A brace that turns out to be no
    // placeholder leaves it where it is, so the brace goes into the next literal.
    qsizetype literalFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isOpen(text.at(i)))
            continue;
        qsizetype end = i + 1;
        // Another opening brace ends the search, so in "{{name}}" the inner pair is the
        // placeholder and the outer braces stay text. The scan may stop one character past the
        // limit; the check on the trimmed name below decides.
        while (end < text.size() && end - i - 1 <= kMaxNameLength && !isClose(text.at(end)) && !isOpen(text.at(end))
               && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        if (end >= text.size() || !isClose(text.at(end)))
            continue;
        const QString name = text.mid(i + 1, end - i - 1).trimmed();
        if (name.isEmpty() || name.size() > kMaxNameLength)
            continue;
        if (i > literalFrom)
            m_pieces.push_back({text.mid(literalFrom, i - literalFrom)});
        // The column is -1 when no column has exactly this name; the placeholder is kept all the
        // same, for unknownNames() to report.
        Placeholder p{i, end - i + 1, name, int(columns.indexOf(name))};
        // The index is taken before the push below, so it is the one the new placeholder gets.
        m_pieces.push_back({QString(), p.column, int(m_placeholders.size())});
        m_placeholders.push_back(std::move(p));
        literalFrom = end + 1;
        i = end;
    }
    if (literalFrom < text.size())
        m_pieces.push_back({text.mid(literalFrom)});
}

QStringList MessageTemplate::names() const
{
    QStringList out;
    for (const Placeholder &p : m_placeholders)
        if (!out.contains(p.name))
            out << p.name;
    return out;
}

QStringList MessageTemplate::unknownNames() const
{
    QStringList out;
    for (const Placeholder &p : m_placeholders)
        if (p.column < 0 && !out.contains(p.name))
            out << p.name;
    return out;
}

QStringList MessageTemplate::emptyNames(const QStringList &values) const
{
    QStringList out;
    // A row too short to reach the column counts as empty. Placeholders of no column are left to
    // unknownNames().
    for (const Placeholder &p : m_placeholders)
        if (p.column >= 0 && (p.column >= values.size() || isBlank(values[p.column])) && !out.contains(p.name))
            out << p.name;
    return out;
}

QString MessageTemplate::render(const QStringList &values) const
{
    QString out;
    renderInto(out, values);
    return out;
}

void MessageTemplate::renderInto(QString &out, const QStringList &values) const
{
    out.clear();
    for (const Piece &piece : m_pieces) {
        // Literals go in as they are and known columns give their value, or nothing past the end
        // of values. A placeholder of no column is copied from m_text as typed, braces included.
        if (piece.placeholder < 0)
            out += piece.literal;
        else if (piece.column >= 0)
            out += piece.column < values.size() ? values[piece.column] : QString();
        else
            out += QStringView(m_text).mid(m_placeholders[size_t(piece.placeholder)].start,
                                           m_placeholders[size_t(piece.placeholder)].length);
    }
}

MessageTemplate MessageTemplate::framed(const MessageFrameValues &frame) const
{
    MessageTemplate out;
    out.m_columns = m_columns;
    const QString whole = frameMessage(m_text, frame);
    // The frame only adds before and after the text.
    const qsizetype at = m_text.isEmpty() ? 0 : whole.indexOf(m_text);
    const QString before = toCrLf(whole.left(at));
    const QString after = toCrLf(whole.mid(at + m_text.size()));
    // The frame's text goes in as a literal and is not parsed, so braces in a signature or opt-out
    // text make no placeholder.
    if (!before.isEmpty())
        out.m_pieces.push_back({before});
    for (const Piece &piece : m_pieces) {
        Piece p = piece;
        if (p.placeholder < 0) {
            p.literal = toCrLf(p.literal);
        } else {
            Placeholder ph = m_placeholders[size_t(p.placeholder)];
            // out.m_text does not hold the front of the frame yet, so its length is added. With
            // 【A】 before "Hi{name}" the placeholder starts at 3 + 2 = 5. Line breaks widened
            // earlier in the text are counted in out.m_text already.
            ph.start = out.m_text.size() + before.size();
            p.placeholder = int(out.m_placeholders.size());
            out.m_placeholders.push_back(ph);
        }
        // A placeholder holds no line break, so it is copied unwidened and its length stays right.
        out.m_text += p.placeholder < 0 ? p.literal
                                        : m_text.mid(m_placeholders[size_t(piece.placeholder)].start,
                                                     m_placeholders[size_t(piece.placeholder)].length);
        out.m_pieces.push_back(std::move(p));
    }
    out.m_text = before + out.m_text + after;
    if (!after.isEmpty())
        out.m_pieces.push_back({after});
    return out;
}

QString MessageTemplate::placeholderFor(const QString &column)
{
    return u'{' + column + u'}';
}

TemplateRecipients::TemplateRecipients(const ListQuery *list, const QStringList &boxLines)
    : m_list(list && list->isOpen() ? list : nullptr), m_box(boxLines)
{
    if (m_list) {
        m_listRows = m_list->rowCount();
        m_columns = m_list->fieldNames();
    }
}

QString TemplateRecipients::number(qsizetype i) const
{
    return i < m_listRows ? m_list->mobile(i) : m_box[i - m_listRows];
}

QStringList TemplateRecipients::fields(qsizetype i) const
{
    if (i < m_listRows)
        return m_list->fields(i);
    // A box line has no columns, so each one is given an empty value; a message that uses a known
    // column then reports these numbers as empty.
    QStringList none;
    for (qsizetype c = 0; c < m_columns.size(); ++c)
        none << QString();
    return none;
}

Text TemplateSurvey::blockedText() const
{
    const auto braced = [](const QStringList &names) {
        QStringList out;
        for (const QString &n : names)
            out << MessageTemplate::placeholderFor(n);
        return out.join(QStringLiteral("、"));
    };
    Text text;
    auto line = [&text](const Text &t) { text = text.isEmpty() ? t : text + Text(QStringLiteral("\n")) + t; };
    if (!unknownNames.isEmpty())
        line(Text::say("号码列表没有短信中 %1 这一列。").arg(braced(unknownNames)));
    if (emptyRecipients > 0) {
        line(Text::say("%1个号码的 %2 为空：").arg(emptyRecipients).arg(braced(emptyNames)));
        for (const RecipientMessage &r : firstEmpty)
            line(Text(QStringLiteral("  %1（%2）").arg(r.number, braced(r.emptyNames))));
        // The survey names only the first few: with 12 empty and 5 named, the last line speaks of
        // 7 more.
        if (emptyRecipients > qint64(firstEmpty.size()))
            line(Text::say("  ……另有%1个").arg(emptyRecipients - qint64(firstEmpty.size())));
    }
    return text;
}

Text TemplateSurvey::summaryText() const
{
    return Text::say("%1个号码，共%2条短信，约%3元；每个号码%4到%5条")
        .arg(recipients)
        .arg(totalParts)
        .arg(QString::number(cost, 'f', 2))
        .arg(fewestParts)
        .arg(mostParts);
}

TemplateSurveyOptions TemplateSurveyOptions::forHome(const AppPaths &paths, const Gateway *gateway)
{
    const Settings settings(paths);
    // The caller still has to set the word list and, where the defaults do not fit, the run's part
    // lengths and the preview count.
    TemplateSurveyOptions o;
    o.frame = settings.messageFrame();
    o.gateway = gateway;
    o.unitPrice = settings.unitPrice(Submitter::kFallbackPrice);
    return o;
}

Text TemplateSurvey::unevenText() const
{
    return Text::say("各号码的短信长度不同：每个号码%1到%2条，共%3条。").arg(fewestParts).arg(mostParts).arg(totalParts);
}

TemplateSurvey surveyTemplate(const MessageTemplate &message, const TemplateRecipients &recipients,
                              const TemplateSurveyOptions &options)
{
    TemplateSurvey s;
    s.unknownNames = message.unknownNames();
    const MessageTemplate sent = message.framed(options.frame);
    const bool personal = sent.isPersonal();
    const SensitiveWords *words = options.words && !options.words->isEmpty() ? options.words : nullptr;
    // The same flags go into each mark() call and are read once after the loop. This needs mark()
    // to add to them and not start over, or only the last recipient's words would be listed.
    std::vector<bool> seen;
    QString text;
    if (!personal)
        text = sent.text();
    // A text the same for all is checked once.
    const bool plainHasWords = !personal && words && words->mark(text, seen);
    RecipientMessage longest;
    s.recipients = recipients.size();
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const QString number = recipients.number(i);
        QStringList values;
        QStringList empty;
        if (personal) {
            values = recipients.fields(i);
            sent.renderInto(text, values);
            // Asked of the message as typed; framing changes neither the names nor the columns.
            empty = message.emptyNames(values);
            if (words && words->mark(text, seen))
                ++s.recipientsWithWords;
        } else if (plainHasWords) {
            ++s.recipientsWithWords;
        }
        // The number decides the length, so even a text without placeholders can come out uneven:
        // 130 characters are 2 parts at 70 but 3 at 56.
        const int length = takesFirstPartLength(number) ? options.firstPartLength : options.secondPartLength;
        // The text is as sent already: no line break to widen.
        const int parts = recipientParts(text, length, options.gateway);
        const qsizetype characters = text.size();
        s.totalParts += parts;
        // The first recipient sets the minimum, as a starting value of 0 would never be undercut.
        s.fewestParts = i == 0 ? parts : qMin(s.fewestParts, parts);
        s.mostParts = qMax(s.mostParts, parts);
        const bool isFirst = i < options.previewCount;
        // The first recipient is taken even with an empty text; after that only a longer text
        // replaces it, so the earliest of equals stays.
        const bool isLongest = i == 0 || characters > s.longest.characters;
        const bool isEmpty = !empty.isEmpty();
        if (isEmpty) {
            ++s.emptyRecipients;
            for (const QString &n : empty)
                if (!s.emptyNames.contains(n))
                    s.emptyNames << n;
        }
        // Every empty recipient is counted above, but only the first namedEmpty are kept with
        // their details.
        const bool named = isEmpty && qint64(s.firstEmpty.size()) < options.namedEmpty;
        // Most of a long list needs no record, and this spares copying the text for it.
        if (!isFirst && !isLongest && !named)
            continue;
        RecipientMessage r{i, number, text, characters, parts, empty};
        if (isFirst)
            s.first.push_back(r);
        if (named)
            s.firstEmpty.push_back(r);
        // This moves r away, so it has to come after the two copies above.
        if (isLongest)
            s.longest = std::move(r);
    }
    s.cost = double(s.totalParts) * options.unitPrice;
    if (words)
        for (size_t w = 0; w < seen.size(); ++w)
            if (seen[w])
                s.words << words->words()[qsizetype(w)];
    return s;
}

} // namespace qunfa
