#pragma once
// The terminal side of qunfa-cli: message boxes become lines, questions are
// answered by the command's options, and long runs draw a progress bar on
// standard error when it is a terminal.
#include "core/message_seam.h"
#include "core/progress.h"
#include <optional>

#include <QString>
#include <csignal>
#include <cstdio>

namespace qunfa::cli {

// English (--lang en): the program's own texts in English, and an English
// line after the shared (Chinese) messages where one is known.
void setEnglish(bool on);
bool english();
// The language the environment asks for (LC_ALL, LC_MESSAGES, LANG, the
// first one set): Chinese for zh, C, POSIX or none, English for any other.
bool englishFromEnvironment();

// Every write to standard output goes through here, so that the end of the
// run knows whether anything was written (a --json error object is printed
// only on an empty output) and whether a write failed.
void writeStdout(const QByteArray &bytes);
bool stdoutWritten();
// Flushes standard output; false (errno set) when any write to it failed.
bool stdoutIntact();

// Standard output and error, in UTF-8 with LF line ends, and the one
// progress line that long runs redraw in place.
class Console {
public:
    Console();

    void out(const QString &text);
    void err(const QString &text);
    // A message of the shared code behind an optional prefix, with its
    // English line when asked for.
    void message(std::FILE *stream, const Text &text, const Text &prefix = {});

    bool barShown() const { return m_tty; }
    // Redraws the progress line (a no-op when standard error is no terminal).
    void drawBar(const QString &text, qint64 position, qint64 maximum);
    // A status line without a bar, for steps of unknown length.
    void status(const QString &text);
    void clearBar();
    // The last message written to standard error: the reason a run failed.
    QString lastError() const { return m_lastError; }

private:
    void write(std::FILE *stream, const QString &text);
    bool m_tty;
    QString m_lastError;
    bool m_barActive = false;
};

// Ctrl+C while a long run is under way asks it to stop, as its cancel
// button would; a second Ctrl+C ends the program.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;
    static bool interrupted();

private:
    struct sigaction m_old;
};

// The message boxes: informs go to standard output, warnings, errors and
// questions to standard error. A question is answered from the command's
// options (yes for as many times as allowed, then no), never from the
// terminal, so that scripts never wait.
class TerminalSeam : public MessageSeam {
public:
    explicit TerminalSeam(Console &console) : m_console(console) {}
    void inform(const Text &text, const Text &caption = {}) override;
    void warn(const Text &text, const Text &caption = {}) override;
    void error(const Text &text, const Text &caption = {}) override;
    bool askYesNo(const Text &text, const Text &caption = {}) override;

    // Sends the informs to standard error, leaving standard output to the
    // JSON a command prints.
    void keepStdoutForData() { m_informStream = stderr; }
    // Answers the next `times` questions with yes, the rest with no.
    void answerYes(qint64 times) { m_yesLeft = times; }
    // How many warnings and errors were shown.
    int problems() const { return m_problems; }

private:
    void show(std::FILE *stream, const Text &text, const Text &caption);
    Console &m_console;
    std::FILE *m_informStream = stdout;
    qint64 m_yesLeft = 0;
    int m_problems = 0;
};

// A progress sink drawn as the console's progress line; cancelled by Ctrl+C
// inside an InterruptScope.
class TerminalProgress : public ProgressSink {
public:
    explicit TerminalProgress(Console &console, QString text = {}) : m_console(console), m_text(std::move(text)) {}
    ~TerminalProgress() override { m_console.clearBar(); }
    void setMaximum(qint64 maximum) override { m_maximum = maximum; }
    void setPosition(qint64 position) override { m_position = position; }
    void setText(const QString &text) override { m_text = text; }
    void pump() override { m_console.drawBar(m_text, m_position, m_maximum); }
    bool cancelled() const override { return InterruptScope::interrupted(); }
    void finish() { m_console.clearBar(); }

private:
    Console &m_console;
    QString m_text;
    qint64 m_maximum = 0;
    qint64 m_position = 0;
};

// Where qunfa-cli's long runs (an import, a send run) show their progress:
// the console's progress line; Ctrl+C inside an InterruptScope cancels.
class TerminalProgressHost : public ProgressHost {
public:
    explicit TerminalProgressHost(Console &console) : m_console(console) {}
    ProgressSink &open(const QString &caption, const QString &text) override;
    void close() override;
    // A run got as far as showing its progress.
    bool opened() const { return m_opened; }

private:
    Console &m_console;
    std::optional<TerminalProgress> m_sink;
    bool m_opened = false;
};

} // namespace qunfa::cli
