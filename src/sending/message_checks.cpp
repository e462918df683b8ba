/*
 * Gathers what speaks against sending a message, and words it as one question. A message without
 * placeholders is framed and checked once; one with placeholders goes through surveyTemplate,
 * which renders it for each recipient. Both ways fill the same MessageConcerns, so question() need
 * not know which was taken.
 */
#include "sending/message_checks.h"

#include "sending/message_frame.h"
#include "sending/message_template.h"
#include "sending/sensitive_words.h"
#include "storage/settings.h"

namespace qunfa {

Text wordsFoundText(const QStringList &words)
{
    return Text::say("短信中含有敏感词：%1\n通道可能拦截这条短信，费用照扣。").arg(words.join(QStringLiteral("、")));
}

Text MessageConcerns::question() const
{
    Text text;
    auto line = [&text](const Text &t) { text = text.isEmpty() ? t : text + Text(QStringLiteral("\n")) + t; };
    if (!words.isEmpty())
        line(wordsFoundText(words));
    // Says outright that nothing was checked, or the absence of found words would read as a good
    // result.
    if (!wordsProblem.isEmpty())
        line(wordsProblem + Text(QStringLiteral("\n")) + Text::say("敏感词没有检查。"));
    if (noSignature)
        line(Text::say("短信没有签名（【公司名】），通道可能拦截。"));
    if (!uneven.isEmpty())
        line(uneven);
    line(Text::say("仍要发送吗？"));
    return text;
}

MessageConcerns concernsAbout(const AppPaths &paths, const QString &framed)
{
    MessageConcerns c;
    const SensitiveWords words = SensitiveWords::forHome(paths, &c.wordsProblem);
    // One flag per word of the list: index i here is index i in words.words(), which keeps the
    // list's order.
    std::vector<bool> seen;
    if (words.mark(framed, seen))
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i])
                c.words << words.words()[qsizetype(i)];
    c.noSignature = Settings(paths).messageFrame().signatureRequired && !hasSignature(framed);
    return c;
}

MessageConcerns concernsAbout(const AppPaths &paths, const MessageTemplate &typed,
                              const TemplateRecipients &recipients, const Gateway *gateway, int firstPartLength,
                              int secondPartLength)
{
    const MessageFrameValues frame = Settings(paths).messageFrame();
    // Without placeholders blocked, uneven and the name lists stay empty, and the part lengths are
    // not used.
    if (!typed.isPersonal())
        return concernsAbout(paths, frameMessage(typed.text(), frame));
    MessageConcerns c;
    const SensitiveWords words = SensitiveWords::forHome(paths, &c.wordsProblem);
    TemplateSurveyOptions options = TemplateSurveyOptions::forHome(paths, gateway);
    options.firstPartLength = firstPartLength;
    options.secondPartLength = secondPartLength;
    // Only the totals and the findings are read below, so no recipient's text is kept for preview.
    options.previewCount = 0;
    options.words = &words;
    const TemplateSurvey survey = surveyTemplate(typed, recipients, options);
    c.blocked = survey.blockedText();
    c.unknownNames = survey.unknownNames;
    c.emptyNames = survey.emptyNames;
    c.emptyRecipients = survey.emptyRecipients;
    if (survey.unevenParts())
        c.uneven = survey.unevenText();
    c.words = survey.words;
    // The signature is judged with the placeholders still in braces, so 【{name}】 counts as one
    // whatever the recipients' values are.
    c.noSignature = frame.signatureRequired && !hasSignature(typed.framed(frame).text());
    return c;
}

} // namespace qunfa
