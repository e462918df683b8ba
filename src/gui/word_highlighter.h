#pragma once
// Marks the sensitive words of the home's list in the message editor as the
// operator types, so they are seen before the send button asks about them.
#include "core/app_paths.h"
#include "sending/sensitive_words.h"

#include <QDateTime>
#include <QSyntaxHighlighter>

namespace qunfa {

class WordHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    WordHighlighter(AppPaths paths, QTextDocument *document);
    // Reads the list again when its file changed since it was last read.
    void refresh();
    const SensitiveWords &words() const { return m_words; }

protected:
    void highlightBlock(const QString &text) override;

private:
    AppPaths m_paths;
    SensitiveWords m_words;
    QDateTime m_read;
};

} // namespace qunfa
