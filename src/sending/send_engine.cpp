#include "send_engine.h"

#include "comma_text.h"
#include "ini_file_rm.h"
#include "message_seam.h"
#include "mobile_sdk.h"
#include "settings.h"
#include "text_codec.h"

#include <QEventLoop>
#include <QLocale>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <limits>

namespace qunfa {

namespace {

const QString kEmptyListText = QStringLiteral("发送列表为空，无法发送");
const QString kNoMessageText = QStringLiteral("请先输入短信内容");
const QString kNothingCollectedText = QStringLiteral("发送列表为空。请先添加要发送的手机号码，再进行发送");
const QString kWindowCaption = QStringLiteral("发送进度");
const QString kWindowText = QStringLiteral("正在发送,请稍等...");
const QString kSuccessText = QStringLiteral("短信发送成功");
const QString kStoppedText = QStringLiteral("短信发送被终止\r\n");
const QString kEndedText = QStringLiteral("短信发送结束\r\n");
const QString kLeftOverText = QStringLiteral("列表里剩余的号码为发送失败或未发送的号码，您可以再次进行发送");

// Marks a recipient that came from the entry box; queue IDs are never negative.
constexpr qint64 kEntryBoxId = std::numeric_limits<qint64>::min();

qint64 batchCount(qsizetype n)
{
    return n == 0 ? 0 : (n - 1) / SendEngine::kBatchSize + 1;
}

} // namespace

void pauseKeepingWindowsPainted(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The numbers of a run in one buffer, so a million of them cost tens of MB
// rather than one allocation each.
class SendEngine::Recipients {
public:
    void append(QStringView number, qint64 id)
    {
        m_text.append(number);
        m_ends.push_back(quint32(m_text.size()));
        m_ids.push_back(id);
    }
    qsizetype size() const { return qsizetype(m_ids.size()); }
    QString number(qsizetype i) const
    {
        const quint32 begin = i == 0 ? 0 : m_ends[i - 1];
        return m_text.mid(begin, m_ends[i] - begin);
    }
    qint64 id(qsizetype i) const { return m_ids[i]; }
    void reserve(qsizetype n)
    {
        m_ends.reserve(n);
        m_ids.reserve(n);
    }

private:
    QString m_text;
    std::vector<quint32> m_ends;
    std::vector<qint64> m_ids;
};

struct SendEngine::Run {
    Recipients recipients;
    QString message;
    std::unique_ptr<SendWindow> window;
    SendRunSummary summary;
};

SendEngine::SendEngine(SendDependencies deps) : m(std::move(deps)) {}

SendEngine::~SendEngine() = default;

QString SendEngine::progressText(qint64 current, qint64 planned)
{
    return QStringLiteral("短信正在发送....(%1/%2)").arg(current).arg(planned);
}

QString SendEngine::failureQuestion(qint64 batch, int part, const QString &reason, int code)
{
    return QStringLiteral("第%1-%2短信发送失败。原因：").arg(batch).arg(part) + reason + QStringLiteral("(%1)").arg(code)
        + QStringLiteral("\r\n是否继续重发该条?选择'是'继续发送，选择'否'结束发送");
}

void SendEngine::CancelSending()
{
    StopRequested = true;
}

void SendEngine::Button1Click()
{
    const qsizetype count = (m.workspace.list.isOpen() ? m.workspace.list.rowCount() : 0) + m.entryBox.lineCount();
    if (count == 0) {
        m.seam.inform(kEmptyListText);
        return;
    }
    if (m.host.messageText().isEmpty()) {
        m.seam.inform(kNoMessageText);
        return;
    }
    StopRequested = false;
    SendMessages(QString());
}

void SendEngine::collect(Recipients &out)
{
    ListQuery &list = m.workspace.list;
    const QStringList lines = m.entryBox.lines();
    out.reserve((list.isOpen() ? list.rowCount() : 0) + lines.size());
    // The walk reads the snapshot without moving a cursor, so no view follows it.
    if (list.isOpen())
        for (qsizetype row = 0; row < list.rowCount(); ++row)
            out.append(list.mobile(row), list.id(row));
    for (const QString &line : lines)
        out.append(line, kEntryBoxId);
}

SendRunSummary SendEngine::SendMessages(const QString &extra)
{
    Run run;
    collect(run.recipients);
    if (run.recipients.size() == 0) {
        m.seam.inform(kNothingCollectedText);
        return run.summary;
    }
    run.summary.recipients = run.recipients.size();
    // The editor's line breaks travel as CR LF and count two code units.
    run.message = toCrLf(m.host.messageText());
    m.host.setSendEnabled(false);

    try {
        const int partsA = messagePartCount(run.message.size(), FirstPartLength);
        const int partsB = messagePartCount(run.message.size(), SecondPartLength);

        run.window = m.openWindow();
        run.window->setCaption(kWindowCaption);
        run.window->setText(kWindowText);
        run.window->setCancelHandler([this] { CancelSending(); });
        run.window->show();
        run.window->pump();

        std::vector<quint32> groupA, groupB;
        for (qsizetype p = 0; p < run.recipients.size(); ++p)
            (takesFirstPartLength(run.recipients.number(p)) ? groupA : groupB).push_back(quint32(p));

        run.summary.planned = batchCount(qsizetype(groupA.size())) * partsA + batchCount(qsizetype(groupB.size())) * partsB;
        run.window->setMaximum(int(qMin<qint64>(run.summary.planned, std::numeric_limits<int>::max())));
        run.window->pump();

        sendGroup(run, groupA, FirstPartLength, partsA, extra);
        sendGroup(run, groupB, SecondPartLength, partsB, extra);
    } catch (...) {
        // A database or config.dat failure ends the run; the window, the list
        // and the send button must not stay as the run left them.
        finish(run, false);
        throw;
    }
    finish(run, true);
    return run.summary;
}

void SendEngine::sendGroup(Run &run, const std::vector<quint32> &group, int partLength, int parts, const QString &extra)
{
    // An empty group makes no submission: planned counts none for it.
    const qint64 batches = batchCount(qsizetype(group.size()));
    for (qint64 b = 0; b < batches && !StopRequested; ++b) {
        const qsizetype first = qsizetype(b) * kBatchSize;
        const qsizetype size = b == batches - 1 ? qsizetype(group.size()) - first : kBatchSize;
        QStringList batch;
        batch.reserve(size);
        for (qsizetype j = 0; j < size; ++j)
            batch.append(run.recipients.number(group[first + j]));

        bool batchSent = false;
        for (int k = 0; k < parts && !StopRequested; ++k) {
            const QString part = messagePart(run.message, k, partLength);
            run.window->setText(progressText(run.summary.submissions + 1, run.summary.planned));
            ++run.summary.submissions;
            run.window->setPosition(int(qMin<qint64>(run.summary.submissions, std::numeric_limits<int>::max())));
            run.window->pump();

            // One key for every attempt and every repeat of this submission.
            m.gateway.BeginSubmission();
            for (;;) {
                const int code = SendBatch(batch, part, extra);
                if (code == 0) {
                    batchSent = true;
                    run.summary.anySuccess = true;
                    break;
                }
                run.summary.anyFailure = true;
                QString reason;
                m.gateway.DescribeError(code, reason);
                if (!m.seam.askYesNo(failureQuestion(b + 1, k + 1, reason, code))) {
                    StopRequested = true;
                    break;
                }
                run.window->bringToFront();
                run.window->pump();
            }
        }
        if (batchSent)
            removeBatch(run, group, first, size);
    }
}

int SendEngine::SendBatch(const QStringList &batch, const QString &part, const QString &extra)
{
    const QStringList numbers = batch.size() > kBatchSize ? batch.first(kBatchSize) : batch;
    const QString commaText = toCommaText(numbers);
    const QString account = m.host.accountNumber();
    const QString password = m.host.accountPassword();
    int result = -1;
    QString price;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int count = 0;
        result = -1;
        price.clear();
        m.gateway.SubmitMessage(account, password, part, extra, commaText, QString(), 0, price, count, result);
        if (result == 0)
            break;
        m.pause(kPauseMs);
    }
    if (result != 0)
        return result;
    DeductBalance(numbers.size(), price);
    return 0;
}

double SendEngine::DeductBalance(qsizetype n, const QString &priceText)
{
    // The gateway writes its price with a point whatever the local settings.
    bool ok = false;
    double price = QLocale::c().toDouble(priceText.trimmed(), &ok);
    if (!ok || !std::isfinite(price))
        price = kFallbackPrice;
    TIniFileRM ini(m.workspace.paths.config());
    const double balance = ini.ReadFloat(cfg::kSms, cfg::kBalance, 0.0) - double(n) * price;
    ini.WriteFloat(cfg::kSms, cfg::kBalance, balance);
    // Each write rewrites the whole of config.dat; a run at one price
    // rewrites it once per submission, not twice.
    if (ini.ReadFloat(cfg::kSms, cfg::kUnitPrice, -1.0) != price)
        ini.WriteFloat(cfg::kSms, cfg::kUnitPrice, price);
    return balance;
}

void SendEngine::removeBatch(const Run &run, const std::vector<quint32> &group, qsizetype first, qsizetype size)
{
    QStringList boxNumbers;
    QString ids;
    for (qsizetype j = first; j < first + size; ++j) {
        const quint32 p = group[j];
        const qint64 id = run.recipients.id(p);
        if (id == kEntryBoxId) {
            boxNumbers.append(run.recipients.number(p));
        } else {
            if (!ids.isEmpty())
                ids += u',';
            ids += QString::number(id);
        }
    }
    // A line the operator already edited away stays missing; no other line
    // is taken in its place.
    if (!boxNumbers.isEmpty())
        m.entryBox.removeFirstLinesEqual(boxNumbers);
    // IDs are integers read from the table, so the list is safe to write out.
    if (!ids.isEmpty())
        m.workspace.command.execute(QStringLiteral("delete from SendQueue where ID in(") + ids + u')');
}

void SendEngine::finish(Run &run, bool completed)
{
    const auto enable = qScopeGuard([this] { m.host.setSendEnabled(true); });
    if (run.window) {
        run.window->close();
        run.window.reset();
    }
    ListQuery &list = m.workspace.list;
    const auto refresh = [&] {
        if (run.summary.anySuccess)
            m.host.RefreshBalanceLabel();
        list.reopen();
    };
    if (!completed) {
        // Best effort after a failure: the error that ended the run is the
        // one to report.
        try {
            refresh();
            m.host.UpdateMessageMeasure();
        } catch (...) {
        }
        return;
    }
    refresh();
    if (!run.summary.anyFailure && !StopRequested) {
        m.host.clearMessage();
        m.seam.inform(kSuccessText);
    } else {
        m.seam.inform((StopRequested ? kStoppedText : kEndedText) + kLeftOverText);
    }
    m.host.UpdateMessageMeasure();
}

} // namespace qunfa
