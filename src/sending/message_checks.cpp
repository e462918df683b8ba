#include "sending/message_checks.h"

#include "sending/message_frame.h"
#include "sending/sensitive_words.h"
#include "storage/settings.h"

namespace qunfa {

Text MessageConcerns::question() const
{
    Text text;
    auto line = [&text](const Text &t) { text = text.isEmpty() ? t : text + Text(QStringLiteral("\n")) + t; };
    if (!words.isEmpty())
        line(Text::say("短信中含有敏感词：%1\n通道可能拦截这条短信，费用照扣。").arg(words.join(QStringLiteral("、"))));
    if (!wordsProblem.isEmpty())
        line(wordsProblem + Text(QStringLiteral("\n")) + Text::say("敏感词没有检查。"));
    if (noSignature)
        line(Text::say("短信没有签名（【公司名】），通道可能拦截。"));
    line(Text::say("仍要发送吗？"));
    return text;
}

MessageConcerns concernsAbout(const AppPaths &paths, const QString &framed)
{
    MessageConcerns c;
    const SensitiveWords words = SensitiveWords::forHome(paths, &c.wordsProblem);
    std::vector<bool> seen;
    if (words.mark(framed, seen))
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i])
                c.words << words.words()[qsizetype(i)];
    c.noSignature = Settings(paths).messageFrame().signatureRequired && !hasSignature(framed);
    return c;
}

} // namespace qunfa
