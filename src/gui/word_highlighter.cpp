/*
 * Underlines listed words in red as text blocks are highlighted; refresh() loads the list that
 * highlightBlock() searches.
 */
#include "gui/word_highlighter.h"

#include <QFileInfo>
#include <QTextCharFormat>

namespace qunfa {

WordHighlighter::WordHighlighter(AppPaths paths, QTextDocument *document)
    : QSyntaxHighlighter(document), m_paths(std::move(paths))
{
    refresh();
}

void WordHighlighter::refresh()
{
    const QDateTime changed = QFileInfo(SensitiveWords::fileIn(m_paths)).lastModified();
    // A missing file gives an invalid time, which never counts as unchanged, so the list is then
    // read on each call.
    if (changed == m_read && m_read.isValid())
        return;
    m_read = changed;
    // An unreadable list marks nothing; the send button says why.
    m_words = SensitiveWords::forHome(m_paths, nullptr);
    rehighlight();
}

void WordHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat marked;
    marked.setForeground(Qt::red);
    marked.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    marked.setUnderlineColor(Qt::red);
    for (const SensitiveWords::Hit &h : m_words.find(text))
        setFormat(int(h.start), int(h.length), marked);
}

} // namespace qunfa
