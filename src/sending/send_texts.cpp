/*
 * Builds the operator's texts for a run under way and for submissions whose outcome is still open.
 * The functions hold no state: numbers and journal entries come in, and text goes out. The
 * question about open entries takes its reason from openReason, so the two have to agree in
 * wording.
 */
#include "sending/send_engine.h"

namespace qunfa {

QString SendEngine::progressText(qint64 current, qint64 planned)
{
    return Text::say("短信正在发送....(%1/%2)").arg(current).arg(planned).toString();
}

QString SendEngine::paceText(double rate, qint64 secondsLeft)
{
    // Without a measured rate there is nothing to show, not even the time left.
    if (rate <= 0)
        return {};
    // Slow runs keep one decimal, so 0.4 does not show as 0; from 10 a second on, whole numbers
    // do.
    QString out = Text::say("  速率：%1条/秒").arg(QString::number(rate, 'f', rate < 10 ? 1 : 0)).toString();
    if (secondsLeft >= 0) {
        // Two units at most: 3725 seconds read as 1 hour 2 minutes, 125 as 2 minutes 5 seconds. A
        // negative value leaves this part out.
        const Text left = secondsLeft >= 3600
            ? Text::say("%1小时%2分").arg(secondsLeft / 3600).arg(secondsLeft % 3600 / 60)
            : secondsLeft >= 60 ? Text::say("%1分%2秒").arg(secondsLeft / 60).arg(secondsLeft % 60)
                                : Text::say("%1秒").arg(secondsLeft);
        out += Text::say("  剩余时间：约%1").arg(left).toString();
    }
    return out;
}

Text SendEngine::failureQuestion(qint64 batch, int part, const Text &reason, int code)
{
    return Text::say("第%1-%2短信发送失败。原因：%3(%4)\r\n是否继续重发该条?选择'是'继续发送，选择'否'结束发送")
        .arg(batch)
        .arg(part)
        .arg(reason)
        .arg(code);
}

Text SendEngine::openReason(const JournalEntry &e)
{
    // Asked first, because a partly accepted entry has a more exact reason to give; nextPart,
    // counted from 0, equals the number of parts already accepted.
    if (e.partial())
        return Text::say("只收到了短信的前%1部分（共%2部分）").arg(e.nextPart).arg(e.parts.size());
    if (e.outcomeUnknown())
        return Text::say("网关没有应答，无法确定是否已经发出");
    return Text::say("无法向网关确认是否已经收到");
}

Text SendEngine::pendingQuestion(const std::vector<JournalEntry> &open, qint64 listCount)
{
    // The list must hold at least one entry, since front() is read below. The number count covers
    // the whole list, while the reason is that of its first entry.
    qint64 numbers = 0, partial = 0;
    for (const JournalEntry &e : open) {
        numbers += e.numbers.size();
        if (e.partial())
            partial += e.numbers.size();
    }
    Text text = Text::say("以前的发送中有%1个号码的结果尚未确定（%2）。").arg(numbers).arg(openReason(open.front()));
    if (partial > 0)
        text = text + Text::say("\r\n其中%1个号码只收到了短信的前一部分。").arg(partial);
    if (listCount == 0)
        text = text + Text::say("\r\n发送列表为空，这次只会处理这些号码。");
    text = text + Text::say("\r\n是否按原短信补发？选择'是'按原短信补发（有人可能收到两次），"
                           "选择'否'这次不发送，稍后在“待定的发送”中决定");
    return text;
}

Text SendEngine::returnedText(qint64 numbers)
{
    return Text::say("有%1个号码确认没有发出，已放回发送列表原来的位置。请检查发送列表后再发送").arg(numbers);
}

} // namespace qunfa
