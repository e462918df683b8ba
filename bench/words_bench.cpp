// The sensitive-word check of a run of 1,000,000 personalised messages (the
// template filled with each recipient's name and order number), against a
// list of about 1,000 words: SensitiveWords in one pass per message, against
// what a competent engineer gets from Qt directly, one PCRE2 JIT alternation
// of every word (QRegularExpression), timed on a slice of the messages and
// scaled (it takes minutes for the whole run). The two run in turn, pair
// after pair; figures are medians. A search per word (QString::contains) is
// timed on a smaller slice and scaled, to show what the one pass saves.
#include "bench.h"
#include "sending/message_parts.h"
#include "sending/message_template.h"
#include "sending/sensitive_words.h"
#include "storage/recipient_db.h"
#include "storage/recipient_fields.h"
#include "storage/schema.h"
#include "storage/sqlite.h"

#include <QDir>
#include <QFile>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

using namespace qunfa;
using bench::median;

namespace {

QStringList wordList()
{
    QStringList words{"代开发票", "发票", "套现", "刷单", "博彩", "赌博", "六合彩", "高利贷", "VIP", "免费领取"};
    QRandomGenerator rng(11);
    while (words.size() < 1000) {
        QString w;
        for (int i = 0, n = 2 + int(rng.bounded(3)); i < n; ++i)
            w += QChar(char16_t(0x4E00 + rng.bounded(3000)));
        words << w;
    }
    return words;
}

struct Recipients {
    QStringList names, orders;
};

Recipients recipients(int n)
{
    static const QStringList family{"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
    static const QStringList given{"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳"};
    Recipients r;
    QRandomGenerator rng(5);
    r.names.reserve(n);
    r.orders.reserve(n);
    for (int i = 0; i < n; ++i) {
        r.names << family[int(rng.bounded(10))] + given[int(rng.bounded(12))] + given[int(rng.bounded(12))];
        // One order in a hundred is a VIP's: a word of the list.
        r.orders << QStringLiteral("%1%2").arg(i % 100 == 0 ? QStringLiteral("VIP") : QStringLiteral("SO"))
                        .arg(qulonglong(rng.bounded(100000000u)), 9, 10, QChar(u'0'));
    }
    return r;
}

// Fills the template of the run into text, as the run does per recipient.
void render(QString &text, const QString &name, const QString &order)
{
    text.clear();
    text += QStringLiteral("【示例公司】尊敬的");
    text += name;
    text += QStringLiteral("，您的订单");
    text += order;
    text += QStringLiteral("已发货，请留意查收。回T退订");
}

} // namespace

QUNFA_BENCH("words_check_1m")
{
    constexpr int kMessages = 1000000;
    constexpr int kPairs = 5;
    const QStringList words = wordList();
    const Recipients people = recipients(kMessages);

    const SensitiveWords ours(words);
    QStringList escaped;
    for (const QString &w : words)
        escaped << QRegularExpression::escape(w);
    const QRegularExpression alternation(escaped.join(u'|'), QRegularExpression::CaseInsensitiveOption);
    alternation.optimize();

    constexpr int kRegexSlice = 50000;
    constexpr double kRegexScale = double(kMessages) / kRegexSlice;
    qint64 oursFound = 0, oursSliceFound = 0, regexSliceFound = 0;
    std::vector<double> oursS, regexS, ratio;
    QString text;
    for (int round = 0; round < kPairs; ++round) {
        qint64 hits = 0;
        const double a = bench::timeIt([&] {
            std::vector<bool> seen;
            for (int i = 0; i < kMessages; ++i) {
                render(text, people.names[i], people.orders[i]);
                hits += ours.mark(text, seen);
                if (i == kRegexSlice - 1)
                    oursSliceFound = hits;
            }
        });
        oursFound = hits;
        hits = 0;
        const double b = bench::timeIt([&] {
            for (int i = 0; i < kRegexSlice; ++i) {
                render(text, people.names[i], people.orders[i]);
                hits += alternation.match(text).hasMatch();
            }
        }) * kRegexScale;
        regexSliceFound = hits;
        oursS.push_back(a);
        regexS.push_back(b);
        ratio.push_back(a / b);
    }
    // A search per word, on a smaller slice.
    constexpr int kSlice = 5000;
    const double perWord = bench::timeIt([&] {
        for (int i = 0; i < kSlice; ++i) {
            render(text, people.names[i], people.orders[i]);
            for (const QString &w : words)
                if (text.contains(w, Qt::CaseInsensitive))
                    break;
        }
    }) * (kMessages / kSlice);
    bench::report({QStringLiteral("words_check_1m"), kMessages, median(oursS), median(regexS), bench::peakMb(),
                   QStringLiteral("words=%1 pairs=%2 median_ratio=%3 messages_with_words=%4 slice=%5 slice_with_words=%6 "
                                  "regex_slice_with_words=%7 search_per_word_s=%8")
                       .arg(words.size())
                       .arg(kPairs)
                       .arg(median(ratio), 0, 'f', 3)
                       .arg(oursFound)
                       .arg(kRegexSlice)
                       .arg(oursSliceFound)
                       .arg(regexSliceFound)
                       .arg(perWord, 0, 'f', 1)});
}

// The run's own way to the messages it checks: the template of the editor
// with {姓名} and {单号}, framed with the signature and the opt-out text
// (MessageTemplate::framed), filled per recipient (renderInto) and checked
// (SensitiveWords::mark), against the best raw way: the same text glued by
// hand from literals and checked by the same automaton. Pairs in turn;
// medians, and the median of the pairs' ratios.
QUNFA_BENCH("template_words_1m")
{
    constexpr int kMessages = 1000000;
    constexpr int kPairs = 5;
    const SensitiveWords words(wordList());
    const Recipients people = recipients(kMessages);
    MessageFrameValues frame;
    frame.signature = QStringLiteral("示例公司");
    frame.optOutTextOn = true;
    const MessageTemplate message = MessageTemplate(QStringLiteral("尊敬的{姓名}，您的订单{单号}已发货，请留意查收。"),
                                                    {QStringLiteral("姓名"), QStringLiteral("单号")})
                                        .framed(frame);
    QString text;
    QStringList values{QString(), QString()};
    // The two ways make the same texts.
    render(text, people.names[7], people.orders[7]);
    values[0] = people.names[7];
    values[1] = people.orders[7];
    if (message.render(values) != text)
        qFatal("the template and the raw way differ: %s", qPrintable(message.render(values)));
    std::vector<double> oursS, rawS, ratio;
    qint64 oursFound = 0, rawFound = 0;
    for (int round = 0; round < kPairs; ++round) {
        std::vector<bool> seen;
        qint64 hits = 0;
        const double a = bench::timeIt([&] {
            for (int i = 0; i < kMessages; ++i) {
                values[0] = people.names[i];
                values[1] = people.orders[i];
                message.renderInto(text, values);
                hits += words.mark(text, seen);
            }
        });
        oursFound = hits;
        hits = 0;
        const double b = bench::timeIt([&] {
            for (int i = 0; i < kMessages; ++i) {
                render(text, people.names[i], people.orders[i]);
                hits += words.mark(text, seen);
            }
        });
        rawFound = hits;
        oursS.push_back(a);
        rawS.push_back(b);
        ratio.push_back(a / b);
    }
    bench::report({QStringLiteral("template_words_1m"), kMessages, median(oursS), median(rawS), bench::peakMb(),
                   QStringLiteral("pairs=%1 median_ratio=%2 messages_with_words=%3 raw_with_words=%4")
                       .arg(kPairs)
                       .arg(median(ratio), 0, 'f', 3)
                       .arg(oursFound)
                       .arg(rawFound)});
}

// What a run checks before it sends, over a list of 1,000,000 numbers that
// keep a name and an order number: surveyTemplate (each recipient's text
// rendered, framed, measured and checked for words) against the best raw
// way over the same list: the text glued by hand from the row's values,
// its parts counted and the same automaton run. Pairs in turn; medians.
QUNFA_BENCH("template_survey_1m")
{
    constexpr int kMessages = 1000000;
    constexpr int kPairs = 3;
    const QString path = QDir(bench::scratchDir()).filePath(QStringLiteral("survey.db"));
    QFile::remove(path);
    const QString key = QStringLiteral("bench-key!");
    Connection conn(path, key);
    conn.create();
    createSchema(conn);
    const Recipients people = recipients(kMessages);
    {
        Transaction t(conn, Transaction::Deferred);
        RecipientFields::addNames(conn, {QStringLiteral("姓名"), QStringLiteral("单号")});
        Statement put = conn.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile, Fields) VALUES (?, ?)"));
        for (int i = 0; i < kMessages; ++i) {
            put.bind(1, QString::number(13000000000LL + i * 7)).bind(2, RecipientFields::encode({people.names[i], people.orders[i]}));
            put.run();
        }
        t.commit();
    }
    ListQuery list(conn);
    list.open();
    const SensitiveWords words(wordList());
    TemplateSurveyOptions o;
    o.frame.signature = QStringLiteral("示例公司");
    o.frame.optOutTextOn = true;
    o.words = &words;
    const MessageTemplate message(QStringLiteral("尊敬的{姓名}，您的订单{单号}已发货，请留意查收。"), list.fieldNames());
    std::vector<double> oursS, rawS, ratio;
    qint64 oursFound = 0, rawFound = 0, oursParts = 0, rawParts = 0;
    QString text;
    for (int round = 0; round < kPairs; ++round) {
        TemplateSurvey survey;
        const double a = bench::timeIt([&] { survey = surveyTemplate(message, TemplateRecipients(&list, {}), o); });
        oursFound = survey.recipientsWithWords;
        oursParts = survey.totalParts;
        qint64 found = 0, parts = 0;
        const double b = bench::timeIt([&] {
            std::vector<bool> seen;
            for (qsizetype row = 0; row < list.rowCount(); ++row) {
                const QString number = list.mobile(row);
                const QStringList values = list.fields(row);
                render(text, values[0], values[1]);
                parts += messagePartCount(text, takesFirstPartLength(number) ? kFirstPartLength : kSecondPartLength);
                found += words.mark(text, seen);
            }
        });
        rawFound = found;
        rawParts = parts;
        oursS.push_back(a);
        rawS.push_back(b);
        ratio.push_back(a / b);
    }
    bench::report({QStringLiteral("template_survey_1m"), kMessages, median(oursS), median(rawS), bench::peakMb(),
                   QStringLiteral("pairs=%1 median_ratio=%2 with_words=%3 raw_with_words=%4 sms=%5 raw_sms=%6")
                       .arg(kPairs)
                       .arg(median(ratio), 0, 'f', 3)
                       .arg(oursFound)
                       .arg(rawFound)
                       .arg(oursParts)
                       .arg(rawParts)});
}
