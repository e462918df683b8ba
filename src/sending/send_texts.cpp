#include "sending/send_engine.h"

namespace qunfa {

QString SendEngine::progressText(qint64 current, qint64 planned)
{
    return QStringLiteral("短信正在发送....(%1/%2)").arg(current).arg(planned);
}

QString SendEngine::failureQuestion(qint64 batch, int part, const QString &reason, int code)
{
    return QStringLiteral("第%1-%2短信发送失败。原因：").arg(batch).arg(part) + reason + QStringLiteral("(%1)").arg(code)
        + QStringLiteral("\r\n是否继续重发该条?选择'是'继续发送，选择'否'结束发送");
}

QString SendEngine::openReason(const JournalEntry &e)
{
    if (e.partial())
        return QStringLiteral("只收到了短信的前%1部分（共%2部分）").arg(e.nextPart).arg(e.parts.size());
    if (e.outcomeUnknown())
        return QStringLiteral("网关没有应答，无法确定是否已经发出");
    return QStringLiteral("无法向网关确认是否已经收到");
}

QString SendEngine::pendingQuestion(const std::vector<JournalEntry> &open, qint64 listCount)
{
    qint64 numbers = 0, partial = 0;
    for (const JournalEntry &e : open) {
        numbers += e.numbers.size();
        if (e.partial())
            partial += e.numbers.size();
    }
    QString text = QStringLiteral("以前的发送中有%1个号码的结果尚未确定（%2）。").arg(numbers).arg(openReason(open.front()));
    if (partial > 0)
        text += QStringLiteral("\r\n其中%1个号码只收到了短信的前一部分。").arg(partial);
    if (listCount == 0)
        text += QStringLiteral("\r\n发送列表为空，这次只会处理这些号码。");
    text += QStringLiteral("\r\n是否按原短信补发？选择'是'按原短信补发（有人可能收到两次），"
                           "选择'否'这次不发送，稍后在“待定的发送”中决定");
    return text;
}

QString SendEngine::returnedText(qint64 numbers)
{
    return QStringLiteral("有%1个号码确认没有发出，已放回发送列表原来的位置。请检查发送列表后再发送").arg(numbers);
}

} // namespace qunfa
