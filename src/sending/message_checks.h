#pragma once
// What a message gives the operator pause about before a run: words the
// carriers block, and a missing signature where the settings require one.
// The window asks; qunfa-cli refuses unless told to go on.
#include "core/app_paths.h"
#include "core/text.h"

#include <QString>
#include <QStringList>

namespace qunfa {

class Gateway;
class MessageTemplate;
class TemplateRecipients;

struct MessageConcerns {
    // What keeps a message with placeholders from going out at all: a
    // placeholder of no column, recipients with an empty value (named).
    // Not a question: the run does not go.
    Text blocked;
    QStringList unknownNames; // placeholders of no column
    QStringList emptyNames;   // placeholders empty for some recipients
    qint64 emptyRecipients = 0;
    // Recipients' messages split into different numbers of SMS (a warning).
    Text uneven;
    QStringList words;  // sensitive words the message holds, in the list's order
    Text wordsProblem;  // why the word list could not be read (nothing checked)
    bool noSignature = false;
    bool any() const
    {
        return !blocked.isEmpty() || !uneven.isEmpty() || !words.isEmpty() || !wordsProblem.isEmpty() || noSignature;
    }
    // The window's question: every concern, then whether to send.
    Text question() const;
};

// The words found, and what they may cost.
Text wordsFoundText(const QStringList &words);

// The concerns about the framed message (message_frame.h) as the home's
// word list and settings see it.
MessageConcerns concernsAbout(const AppPaths &paths, const QString &framed);
// The same for a message as typed over the run's recipients: with
// placeholders, the words are looked for in every recipient's own text.
// The recipients' SMS are counted as the gateway counts them, with the run's
// part lengths.
MessageConcerns concernsAbout(const AppPaths &paths, const MessageTemplate &typed,
                              const TemplateRecipients &recipients, const Gateway *gateway, int firstPartLength,
                              int secondPartLength);

} // namespace qunfa
