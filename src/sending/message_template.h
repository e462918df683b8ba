#pragma once
// A message with placeholders: {列名} stands for the value a recipient keeps
// in that column of the list (storage/recipient_fields.h), so that every
// recipient gets a text of its own. Full-width braces ｛列名｝ count too, as a
// Chinese input method types them. A placeholder that names no kept column,
// or a recipient whose value is empty, stops the run before it sends: no
// recipient ever gets "{姓名}" or a gap.
//
// The window's editor, its preview and qunfa-cli's preview and send use this
// one reading, and the send engine sends what render() makes.
#include "core/app_paths.h"
#include "core/text.h"
#include "sending/message_parts.h"
#include "storage/settings.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qunfa {

class Gateway;
class ListQuery;
class SensitiveWords;

class MessageTemplate {
public:
    // A placeholder where it stands in text().
    struct Placeholder {
        qsizetype start = 0;  // of the opening brace
        qsizetype length = 0; // braces included
        QString name;
        int column = -1;      // in columns(); -1: no kept column has the name
    };

    MessageTemplate() = default;
    // text: the message as the editor holds it; columns: the list's kept
    // columns in order (ListQuery::fieldNames).
    MessageTemplate(const QString &text, const QStringList &columns);

    const QString &text() const { return m_text; }
    const QStringList &columns() const { return m_columns; }
    // Whether the text holds a placeholder: every recipient then gets a text
    // of its own (a text without any goes out as one text to all).
    bool isPersonal() const { return !m_placeholders.empty(); }
    const std::vector<Placeholder> &placeholders() const { return m_placeholders; }
    // The names of the placeholders, each once, in the order they first stand.
    QStringList names() const;
    // Those that name no kept column.
    QStringList unknownNames() const;
    // The names whose value is empty (or blank) in values (one per column).
    QStringList emptyNames(const QStringList &values) const;

    // The text for one recipient: every placeholder replaced by its value
    // (values: one per column, as ListQuery::fields gives them); a
    // placeholder of no column stays as written.
    QString render(const QStringList &values) const;
    // The same into out (cleared first), for runs over many recipients.
    void renderInto(QString &out, const QStringList &values) const;

    // The template as every recipient gets it: framed with the signature and
    // the opt-out text (message_frame.h), line breaks as CR LF. The frame is
    // taken as written, never read for placeholders.
    MessageTemplate framed(const MessageFrameValues &frame) const;

    // What the editor inserts for a column.
    static QString placeholderFor(const QString &column);

private:
    struct Piece {
        QString literal; // column < 0: this text
        int column = -1;
        int placeholder = -1; // index in m_placeholders, for a placeholder piece
    };
    QString m_text;
    QStringList m_columns;
    std::vector<Placeholder> m_placeholders;
    std::vector<Piece> m_pieces;
};

// The recipients of a run in the order it sends them: the list's rows, then
// the entry box's lines (which keep no fields).
class TemplateRecipients {
public:
    // list: may be null or closed (no rows); it must be able to read rows.
    TemplateRecipients(const ListQuery *list, const QStringList &boxLines);
    qsizetype size() const { return m_listRows + m_box.size(); }
    const QStringList &columns() const { return m_columns; }
    QString number(qsizetype i) const;
    // One value per column; all empty for an entry-box line.
    QStringList fields(qsizetype i) const;

private:
    const ListQuery *m_list = nullptr;
    qsizetype m_listRows = 0;
    QStringList m_box;
    QStringList m_columns;
};

// One recipient's message as it goes out.
struct RecipientMessage {
    qsizetype index = -1;  // its place in the run, from 0
    QString number;
    QString text;          // framed, CR LF line breaks
    qsizetype characters = 0;
    int parts = 0;         // the SMS it costs
    QStringList emptyNames; // placeholders without a value for it
};

struct TemplateSurveyOptions {
    // As a run of the home counts: its frame, the unit price it charges,
    // the gateway that counts the SMS (may be null).
    static TemplateSurveyOptions forHome(const AppPaths &paths, const Gateway *gateway);

    MessageFrameValues frame;
    // The gateway that counts the SMS itself (Gateway::smsPerRecipient);
    // none: the parts of the part lengths below.
    const Gateway *gateway = nullptr;
    int firstPartLength = kFirstPartLength;
    int secondPartLength = kSecondPartLength;
    double unitPrice = 0.1; // yuan per SMS
    int previewCount = 5;   // recipients previewed from the first
    int namedEmpty = 10;    // recipients with an empty value named at most
    // Checked over every recipient's text; none: not checked.
    const SensitiveWords *words = nullptr;
};

// The whole run as the recipients' messages make it up.
struct TemplateSurvey {
    qint64 recipients = 0;
    qint64 totalParts = 0;   // SMS of the whole run
    double cost = 0;         // totalParts × unit price
    int fewestParts = 0;     // per recipient, over the run
    int mostParts = 0;
    RecipientMessage longest;              // the most characters (the first of equals)
    std::vector<RecipientMessage> first;   // the first previewCount recipients
    QStringList unknownNames;              // placeholders of no kept column
    qint64 emptyRecipients = 0;            // recipients with an empty value
    QStringList emptyNames;                // the placeholders empty for some of them
    std::vector<RecipientMessage> firstEmpty; // the first namedEmpty of them
    QStringList words;                     // sensitive words found, in the list's order
    qint64 recipientsWithWords = 0;

    // Some recipients' messages split into more SMS than others'.
    bool unevenParts() const { return fewestParts != mostParts; }
    // Whether the run must not go: a placeholder of no column, an empty value.
    bool blocked() const { return !unknownNames.isEmpty() || emptyRecipients > 0; }
    // What blocks the run, naming the placeholders and the recipients
    // (empty when nothing does).
    Text blockedText() const;
    // The warning before a run whose recipients' messages differ in SMS.
    Text unevenText() const;
    // The run in one line: numbers, SMS, cost, SMS a number.
    Text summaryText() const;
};

TemplateSurvey surveyTemplate(const MessageTemplate &message, const TemplateRecipients &recipients,
                              const TemplateSurveyOptions &options);

} // namespace qunfa
