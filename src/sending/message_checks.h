#pragma once
// What a message gives the operator pause about before a run: words the
// carriers block, and a missing signature where the settings require one.
// The window asks; qunfa-cli refuses unless told to go on.
#include "core/app_paths.h"
#include "core/text.h"

#include <QString>
#include <QStringList>

namespace qunfa {

struct MessageConcerns {
    QStringList words;  // sensitive words the message holds, in the list's order
    Text wordsProblem;  // why the word list could not be read (nothing checked)
    bool noSignature = false;
    bool any() const { return !words.isEmpty() || !wordsProblem.isEmpty() || noSignature; }
    // The window's question: every concern, then whether to send.
    Text question() const;
};

// The concerns about the framed message (message_frame.h) as the home's
// word list and settings see it.
MessageConcerns concernsAbout(const AppPaths &paths, const QString &framed);

} // namespace qunfa
