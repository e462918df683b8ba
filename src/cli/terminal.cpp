#include "cli/terminal.h"


#include <QByteArray>
#include <QCoreApplication>
#include <QTranslator>
#include <cerrno>
#include <unistd.h>

namespace qunfa::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
bool g_english = false;

extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
}

constexpr int kBarWidth = 24;

} // namespace

void setEnglish(bool on)
{
    g_english = on;
    // The texts' English comes from the translation built into the program.
    static QTranslator *translator = nullptr;
    if (on && !translator) {
        translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QStringLiteral(":/i18n/qunfa_en.qm")))
            QCoreApplication::installTranslator(translator);
    } else if (!on && translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
}

bool english()
{
    return g_english;
}

bool englishFromEnvironment()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        // The program's own texts are Chinese: the neutral locales keep them.
        return !(value.startsWith(QStringLiteral("zh")) || value == QStringLiteral("C") || value.startsWith(QStringLiteral("C."))
                 || value == QStringLiteral("POSIX"));
    }
    return false;
}

namespace {
bool g_stdoutWritten = false;
bool g_stdoutFailed = false;
int g_stdoutErrno = 0;
} // namespace

void writeStdout(const QByteArray &bytes)
{
    g_stdoutWritten = true;
    if (g_stdoutFailed)
        return; // the reason is kept; the rest would fail the same way
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0) {
        g_stdoutFailed = true;
        g_stdoutErrno = errno;
    }
}

bool stdoutWritten()
{
    return g_stdoutWritten;
}

bool stdoutIntact()
{
    if (!g_stdoutFailed && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        g_stdoutFailed = true;
        g_stdoutErrno = errno;
    }
    if (g_stdoutFailed)
        errno = g_stdoutErrno;
    return !g_stdoutFailed;
}

Console::Console() : m_tty(::isatty(STDERR_FILENO) == 1) {}

void Console::write(std::FILE *stream, const QString &text)
{
    clearBar();
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = lines.toUtf8() + '\n';
    if (stream == stdout) {
        writeStdout(bytes);
        return;
    }
    m_lastError = lines;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Console::out(const QString &text)
{
    write(stdout, text);
}

void Console::err(const QString &text)
{
    write(stderr, text);
}

void Console::message(std::FILE *stream, const Text &text, const Text &prefix)
{
    write(stream, (prefix + text).zh());
    if (english()) {
        const QString gloss = text.toString();
        if (gloss != text.zh()) {
            const QString said = m_lastError;
            write(stream, QStringLiteral("  (") + gloss + u')');
            m_lastError = said;
        }
    }
}

void Console::drawBar(const QString &text, qint64 position, qint64 maximum)
{
    if (!m_tty)
        return;
    QByteArray line = "\r\033[K";
    if (maximum > 0) {
        const qint64 shown = qBound<qint64>(0, position, maximum);
        const int filled = int(shown * kBarWidth / maximum);
        line += '[' + QByteArray(filled, '#') + QByteArray(kBarWidth - filled, '.') + "] ";
        line += QByteArray::number(shown * 100 / maximum).rightJustified(3, ' ') + "% ";
    }
    line += text.toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    m_barActive = true;
}

void Console::status(const QString &text)
{
    drawBar(text, 0, 0);
}

void Console::clearBar()
{
    if (!m_barActive)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_barActive = false;
}

InterruptScope::InterruptScope()
{
    g_interrupted = 0;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The second Ctrl+C meets the default action and ends the program.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &m_old);
}

InterruptScope::~InterruptScope()
{
    sigaction(SIGINT, &m_old, nullptr);
}

bool InterruptScope::interrupted()
{
    return g_interrupted != 0;
}

void TerminalSeam::show(std::FILE *stream, const Text &text, const Text &caption)
{
    // The caption of a dialog's box says what kind of message it is.
    const bool named = !caption.isEmpty() && caption.zh() != kAppTitle;
    m_console.message(stream, text, named ? Text(caption.zh() + QStringLiteral("：")) : Text());
}

void TerminalSeam::inform(const Text &text, const Text &caption)
{
    show(m_informStream, text, caption);
}

void TerminalSeam::warn(const Text &text, const Text &caption)
{
    ++m_problems;
    show(stderr, text, caption);
}

void TerminalSeam::error(const Text &text, const Text &caption)
{
    ++m_problems;
    show(stderr, text, caption);
}

bool TerminalSeam::askYesNo(const Text &text, const Text &caption)
{
    show(stderr, text, caption);
    const bool yes = m_yesLeft > 0;
    if (yes)
        --m_yesLeft;
    m_console.err(yes ? Text::tr("> 是")
                      : Text::tr("> 否"));
    return yes;
}

ProgressSink &TerminalProgressHost::open(const QString &, const QString &text)
{
    m_sink.emplace(m_console, text);
    m_opened = true;
    m_sink->pump();
    return *m_sink;
}

void TerminalProgressHost::close()
{
    if (m_sink)
        m_sink->finish();
}

} // namespace qunfa::cli
