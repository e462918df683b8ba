// qunfa-cli: sending, its ledger and its records, and the opt-out list.
#include "cli/commands.h"

#include "cli/args.h"
#include "cli/run_when.h"
#include "cli/server_options.h"
#include "core/exit_status.h"
#include "core/input_limits.h"
#include "gateway/account_ops.h"
#include "gateway/gateway_settings.h"
#include "gateway/gateway.h"
#include "processing/condition_builder.h"
#include "sending/delivery_log.h"
#include "sending/failed_numbers.h"
#include "sending/message_checks.h"
#include "sending/message_template.h"
#include "sending/sensitive_words.h"
#include "sending/submitter.h"
#include "sending/opt_out.h"
#include "sending/report_poll.h"
#include "sending/report_receiver.h"
#include "sending/send_engine.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "sources/csv_reader.h"
#include "sources/excel_workbook.h"
#include "sources/import_file.h"
#include "sources/import_runner.h"
#include "sources/number_entry.h"
#include "storage/send_queue.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "storage/upkeep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <cstring>

namespace qunfa::cli {

namespace {

// A failure's reason for a JSON line, in the language of the other messages.
QString jsonReason(const Text &message)
{
    return message.toString();
}

// Runs a sending command; with --json exactly one line goes to standard
// output whichever way it ends, a failure's with "error" and "reason".
int runWithJson(Session &s, bool json, const std::function<int(QJsonObject &out)> &body)
{
    // Lives outside the try block, so keys the body inserted before it threw are still in the
    // failure's line. A send that throws early therefore reports "ran": false beside "error" and
    // "reason".
    QJsonObject out;
    try {
        const int status = body(out);
        // A refusal that returns a status ends here as well; its "error" and "reason" were
        // inserted by the body itself.
        if (json)
            printJson(out);
        return status;
    } catch (const std::exception &e) {
        if (json) {
            QString kind = QStringLiteral("failure");
            Text message = QString::fromUtf8(e.what());
            // An Error of another kind keeps the word "failure" but gives its own text; an
            // exception that is no Error gives what() read as UTF-8.
            if (const auto *err = dynamic_cast<const Error *>(&e)) {
                message = err->text();
                if (err->kind() == Error::Kind::Database)
                    kind = QStringLiteral("database");
                else if (err->kind() == Error::Kind::Config)
                    kind = QStringLiteral("settings");
            }
            out.insert(QStringLiteral("done"), false);
            out.insert(QStringLiteral("error"), kind);
            out.insert(QStringLiteral("reason"), jsonReason(message));
            printJson(out);
        }
        (void)s;
        // The JSON line does not replace the normal error handling: the same exception goes on to
        // the caller, which sees its original type.
        throw;
    }
}

// The command line has no entry box: every recipient is in the send queue.
class NoEntryBox : public EntryBox {
public:
    // The box is permanently empty, and false tells the engine that no line was taken out, so
    // there is nothing to put back later.
    QStringList lines() const override { return {}; }
    bool removeFirstLineEqual(const QString &) override { return false; }
    void restoreLines(const QList<QPair<qsizetype, QString>> &) override {}
};

// What the engine asks of a window, answered from values fixed at construction. Message and
// account are held as copies, so the run keeps the same text and login from start to end; the
// window updates have nothing to act on here and do nothing.
class CliSendHost : public SendHost {
public:
    CliSendHost(QString message, StoredAccount account) : m_message(std::move(message)), m_account(std::move(account)) {}
    QString messageText() const override { return m_message; }
    void clearMessage() override {}
    void setSendEnabled(bool) override {}
    void refreshBalance() override {}
    void updateMessageMeasure() override {}
    QString accountNumber() const override { return m_account.number; }
    QString accountPassword() const override { return m_account.password; }

private:
    QString m_message;
    StoredAccount m_account;
};

// The number of failures to be answered with yes: 0 for no option or "stop", 3 for "retry:3".
// "retry:0" is accepted and means the same as "stop".
qint64 failureAnswers(const std::optional<QString> &choice)
{
    if (!choice || *choice == QStringLiteral("stop"))
        return 0;
    // Nine digits at most, so the largest value is 999999999 and toLongLong cannot overflow.
    // "retry:", "retry:-1" and a number of ten digits do not match and are refused.
    static const QRegularExpression retry(QStringLiteral("^retry:([0-9]{1,9})$"));
    const QRegularExpressionMatch m = retry.match(*choice);
    if (!m.hasMatch())
        throw UsageError(Text::tr("--on-failure 只能是 stop 或 retry:N"));
    return m.captured(1).toLongLong();
}

// Marked for translation here and translated where it is used, because the constant is set up
// before a language can be chosen. %1 takes a count of numbers, not of submissions.
const char *const kPendingRefusal = QT_TRANSLATE_NOOP(
    "qunfa", "有%1个号码的发送结果尚未确定。请先用 qunfa-cli pending 查看，再用 qunfa-cli pending resend（按原短信补发）、"
             "return（放回发送列表）或 drop（放弃）决定");

// The figures of a finished run as one JSON object. The caller passes `left`, and the balance is
// read from the settings at the moment of the call, so call this after the run, not before it.
QJsonObject summaryJson(const SendRunSummary &run, qint64 left, const AppPaths &paths)
{
    const double balance = Settings(paths).balance();
    return {{QStringLiteral("run"), run.runId},
            {QStringLiteral("recipients"), run.recipients},
            {QStringLiteral("delivered"), run.delivered},
            {QStringLiteral("opted_out"), run.optedOut},
            {QStringLiteral("unknown"), run.unknown},
            {QStringLiteral("messages"), run.messages},
            {QStringLiteral("cost"), run.cost},
            {QStringLiteral("planned"), run.planned},
            {QStringLiteral("submissions"), run.submissions},
            {QStringLiteral("settled"), run.settled},
            {QStringLiteral("refused"), run.refused},
            {QStringLiteral("unsettled"), run.unsettled},
            {QStringLiteral("returned"), run.returned},
            {QStringLiteral("dropped"), run.dropped},
            {QStringLiteral("skipped"), run.skipped},
            {QStringLiteral("left"), left},
            {QStringLiteral("balance"), balance},
            {QStringLiteral("done"), run.done}};
}

// The message of --message or --message-file; a file that cannot be read
// is refused (its status returned, out told why).
std::optional<int> readMessage(Session &s, const std::optional<QString> &text, const std::optional<QString> &file,
                               QJsonObject &out, QString &message)
{
    // Callers have checked that exactly one of text and file is given. That check is what allows
    // *file to be dereferenced below without a test.
    if (text) {
        message = *text;
        return std::nullopt;
    }
    QString why;
    const std::optional<QString> read = readMessageFile(*file, &why);
    // Tests whether there is a result, not whether the text has characters: an empty string that
    // was read is still a result.
    if (!read) {
        out.insert(QStringLiteral("error"), QStringLiteral("input"));
        out.insert(QStringLiteral("reason"), jsonReason(why));
        return s.refuse(why);
    }
    message = *read;
    return std::nullopt;
}

// A message whose placeholders the list cannot fill: named, and the status
// (a placeholder of no column is the command line's fault).
int refuseTemplate(Session &s, const Text &why, const QStringList &unknown, const QStringList &empty,
                   qint64 emptyRecipients, QJsonObject &out)
{
    out.insert(QStringLiteral("error"), QStringLiteral("template"));
    out.insert(QStringLiteral("unknown"), QJsonArray::fromStringList(unknown));
    out.insert(QStringLiteral("empty"), QJsonArray::fromStringList(empty));
    out.insert(QStringLiteral("empty_count"), emptyRecipients);
    out.insert(QStringLiteral("reason"), jsonReason(why));
    s.refuse(why);
    // The status of s.refuse is dropped in favour of one chosen by cause. If a message has both an
    // unknown placeholder and an empty one, the unknown one decides and the status is kUsage.
    return unknown.isEmpty() ? exit_status::kFailure : exit_status::kUsage;
}

// Checks the whole command line first and returns the work as a closure. A wrong option thus
// throws before the session is touched, and because the closure copies what it needs, it can run
// after `args` is gone.
CommandRun parseSend(const QStringList &args)
{
    // The names of the timing options come from RunWhen, which also reads them. An option added to
    // its parse must be added to valued() or flags() there, or Args is not told of it here.
    const Args a(args, QSet<QString>{QStringLiteral("message"), QStringLiteral("message-file"), QStringLiteral("on-failure"),
                                     QStringLiteral("rate")}
                           + RunWhen::valued(),
                 QSet<QString>{kJson, QStringLiteral("ignore-words"), QStringLiteral("unsigned")} + RunWhen::flags());
    noPositional(a);
    const RunWhen when = RunWhen::parse(a);
    const bool json = a.has(kJson);
    const bool ignoreWords = a.has(QStringLiteral("ignore-words"));
    const bool allowUnsigned = a.has(QStringLiteral("unsigned"));
    const std::optional<QString> text = a.value(QStringLiteral("message"));
    const std::optional<QString> file = a.value(QStringLiteral("message-file"));
    // Equal means both given (true, true) or neither (false, false). An empty --message still
    // counts as given, since the test is on presence.
    if (text.has_value() == file.has_value())
        throw UsageError(Text::tr("请给出 --message 或 --message-file，二者取一"));
    const qint64 retries = failureAnswers(a.value(QStringLiteral("on-failure")));
    const std::optional<QString> rateText = a.value(QStringLiteral("rate"));
    // Without --rate the engine gets a default-constructed MessageRate.
    const MessageRate rate = rateText ? rateOption(*rateText) : MessageRate{};

    return [=](Session &s) {
        return runWithJson(s, json, [&](QJsonObject &out) {
            // Set before anything can fail, so an early return or an exception still says that
            // nothing ran. The run's summary replaces it further down.
            out.insert(QStringLiteral("ran"), false);
            QString message;
            if (const std::optional<int> refused = readMessage(s, text, file, out, message))
                return *refused;
            // The send engine reads its recipients from the list.
            Workspace &ws = s.workspace(Session::Rows::Loaded);
            const std::unique_ptr<Gateway> gateway = makeGateway(s.paths);
            NoEntryBox box;
            CliSendHost host(message, readStoredAccount(s.paths));
            TerminalProgressHost progress(s.console);
            // These three are filled by the engine's callbacks and read after start() returns. The
            // callbacks hold references to them, so they must be declared before the engine.
            qint64 undecided = 0;
            MessageConcerns concerns;
            bool concernsRefused = false;
            // The answers have to be in place before the engine starts, as it puts its questions
            // to this seam; with "stop" the count is 0.
            s.seam.answerYes(retries);
            // Keeps other output off standard output, where the single JSON line goes.
            if (json)
                s.seam.keepStdoutForData();
            // Declared before the engine, which keeps a pointer to its gate: locals are destroyed
            // in reverse order, so the gate outlives the engine. The destructor puts the previous
            // SIGTSTP action back on a return and on an exception alike.
            RunWhenScope whenScope(s, when);
            // The arguments are matched by position. After the sleep function come three that
            // parsePending leaves off: the choice for open submissions, the check of the message
            // and the gate.
            SendEngine engine({ws, box, host, *gateway, s.seam, progress,
                               [](int ms) { QThread::msleep(ulong(ms)); },
                               // Neither a second copy nor a message never sent is
                               // the program's choice: qunfa-cli pending decides.
                               [&](const std::vector<JournalEntry> &open, qint64) {
                                   // Adds up numbers over the open submissions: one of 3 numbers
                                   // and one of 5 make 8. A value above 0 later turns the result
                                   // into the "pending" refusal.
                                   for (const JournalEntry &e : open)
                                       undecided += e.numbers.size();
                                   return PendingChoice::Cancel;
                               },
                               // A message the carriers may block is sent only when asked for.
                               [&](const MessageConcerns &c) {
                                   // Copied, because the refusal is worded after start() has
                                   // returned and `c` is a reference that belongs to the engine's
                                   // call.
                                   concerns = c;
                                   // Returns with concernsRefused still false. A blocked message
                                   // is recognised later by its own text and goes to
                                   // refuseTemplate, so neither --ignore-words nor --unsigned lets
                                   // it through.
                                   if (!c.blocked.isEmpty())
                                       return false;
                                   // Told, not asked: the cost is in the figures.
                                   if (!c.uneven.isEmpty())
                                       s.console.message(stderr, c.uneven);
                                   // A problem with the word check itself counts like a word that
                                   // was found: the message was not checked, so it needs
                                   // --ignore-words just the same.
                                   const bool wordsOk = ignoreWords || (c.words.isEmpty() && c.wordsProblem.isEmpty());
                                   // The two permissions are independent. A message with a listed
                                   // word and no signature, sent with --ignore-words alone, is
                                   // still refused for the signature.
                                   concernsRefused = !wordsOk || (c.noSignature && !allowUnsigned);
                                   return !concernsRefused;
                               },
                               &whenScope.gate()});
            // Must be set before start(), as the constructor is not given the rate.
            engine.rate = rate;
            // Made before beforeRun, whose wait asks InterruptScope::interrupted(), and kept until
            // the command ends, so Ctrl+C is noticed during the wait as well as during the run.
            InterruptScope interrupt;
            // beforeRun gives two statuses, kInterrupted and kUsage, and the second stands for the
            // quiet hours. If it learns a third reason, this choice of "error" has to learn it
            // too.
            if (const std::optional<int> notNow = whenScope.beforeRun()) {
                out.insert(QStringLiteral("error"), *notNow == exit_status::kInterrupted ? QStringLiteral("interrupted")
                                                                                       : QStringLiteral("quiet_hours"));
                out.insert(QStringLiteral("reason"), jsonReason(whenScope.notNow()));
                return *notNow;
            }
            // The callbacks above run inside this call, so the concerns and the undecided count
            // have their final values from here on.
            const SendRunSummary run = engine.start();
            // Comes before concernsRefused and the summary: for a blocked message the run's
            // figures would say nothing about which placeholder is at fault.
            if (!concerns.blocked.isEmpty())
                return refuseTemplate(s, concerns.blocked, concerns.unknownNames, concerns.emptyNames,
                                      concerns.emptyRecipients, out);
            if (concernsRefused) {
                Text why;
                // Collects the reasons one per line, so a message with both a listed word and no
                // signature is told about both at once instead of failing a second time.
                auto line = [&why](const Text &t) { why = why.isEmpty() ? t : why + Text(QStringLiteral("\n")) + t; };
                // A word that --ignore-words already allowed is not named again, even when the
                // missing signature is what refuses the message.
                if (!concerns.words.isEmpty() && !ignoreWords)
                    line(Text::say("短信中含有敏感词：%1（加 --ignore-words 仍然发送）")
                             .arg(concerns.words.join(QStringLiteral("、"))));
                if (!concerns.wordsProblem.isEmpty() && !ignoreWords)
                    line(concerns.wordsProblem + Text(QStringLiteral("\n"))
                         + Text::say("加 --ignore-words 不检查敏感词发送"));
                if (concerns.noSignature && !allowUnsigned)
                    line(Text::say("短信没有签名（【公司名】）：用 qunfa-cli signature 公司名 设置签名，或加 --unsigned 仍然发送"));
                out.insert(QStringLiteral("error"), QStringLiteral("message"));
                // Holds the words found even when --ignore-words was given; "reason" tells what
                // the refusal rests on.
                out.insert(QStringLiteral("words"), QJsonArray::fromStringList(concerns.words));
                out.insert(QStringLiteral("unsigned"), concerns.noSignature);
                out.insert(QStringLiteral("reason"), why.toString());
                return s.refuse(why);
            }
            // Counted after the run, so it is what remains on the list now and not the size at the
            // start.
            const qint64 left = ws.list.rowCount();
            // The assignment replaces the whole object, including the "ran" set at the top. Keys
            // that are to stay must be inserted after this line.
            out = summaryJson(run, left, s.paths);
            // A run counts as having taken place once the progress display was opened; a start
            // that ended before that reports false.
            out.insert(QStringLiteral("ran"), progress.opened());
            // A stop request counts only when the run got as far as opening its progress.
            out.insert(QStringLiteral("stopped"), progress.opened() && engine.stopRequested);
            // Checked after the summary is in place, so the JSON line carries both the figures and
            // the "pending" error.
            if (undecided > 0) {
                out.insert(QStringLiteral("error"), QStringLiteral("pending"));
                out.insert(QStringLiteral("reason"), Text::tr(kPendingRefusal).arg(undecided));
                s.refuse(Text::tr(kPendingRefusal).arg(undecided));
                return exit_status::kNotAllSent;
            }
            // Done when the run went through and nothing is left to send or to settle.
            return run.done && left == 0 ? exit_status::kDone : progress.opened() ? exit_status::kNotAllSent : exit_status::kFailure;
        });
    };
}

// One shape for the entries of "first" and for "longest", so a reader of the JSON needs a single
// parser for both.
QJsonObject recipientJson(const RecipientMessage &r)
{
    return {{QStringLiteral("number"), r.number},
            {QStringLiteral("text"), r.text},
            {QStringLiteral("characters"), r.characters},
            {QStringLiteral("parts"), r.parts}};
}

// What each recipient would get: the first ones and the longest, the run's
// totals; a message the list cannot fill is refused as send refuses it.
CommandRun parsePreview(const QStringList &args)
{
    const Args a(args, {QStringLiteral("message"), QStringLiteral("message-file"), QStringLiteral("count")}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    const std::optional<QString> text = a.value(QStringLiteral("message"));
    const std::optional<QString> file = a.value(QStringLiteral("message-file"));
    if (text.has_value() == file.has_value())
        throw UsageError(Text::tr("请给出 --message 或 --message-file，二者取一"));
    // Three recipients are shown unless --count says otherwise. 0 is allowed and leaves the totals
    // and the longest message.
    int count = 3;
    if (const std::optional<QString> n = a.value(QStringLiteral("count"))) {
        bool ok = false;
        count = n->toInt(&ok, 10);
        // toInt reports text that is no decimal integer through `ok`. The bounds are inclusive:
        // 1000 passes, 1001 and -1 do not.
        if (!ok || count < 0 || count > 1000)
            throw UsageError(Text::tr("--count 是0到1000之间的整数"));
    }
    return [=](Session &s) {
        return runWithJson(s, json, [&](QJsonObject &out) {
            QString message;
            if (const std::optional<int> refused = readMessage(s, text, file, out, message))
                return *refused;
            Workspace &ws = s.workspace(Session::Rows::Loaded);
            // Handed to the survey's options as a plain pointer. The unique_ptr must stay alive
            // until the survey is done; this command submits nothing through it.
            const std::unique_ptr<Gateway> gateway = makeGateway(s.paths);
            Text wordsProblem;
            const SensitiveWords words = SensitiveWords::forHome(s.paths, &wordsProblem);
            TemplateSurveyOptions o = TemplateSurveyOptions::forHome(s.paths, gateway.get());
            o.previewCount = count;
            // Also a plain pointer, so `words` has to outlive the survey below.
            o.words = &words;
            // The field names and the recipients are both read inside the one function given to
            // readListAtOnce. Taking the names outside it would separate the template's columns
            // from the rows it is filled with.
            const TemplateSurvey v = readListAtOnce(ws.connection, ws.list, [&] {
                return surveyTemplate(MessageTemplate(message, ws.list.fieldNames()), TemplateRecipients(&ws.list, {}), o);
            });
            // The figures go in before the message is judged, so a refused preview still reports
            // them next to its "error".
            out.insert(QStringLiteral("recipients"), v.recipients);
            out.insert(QStringLiteral("messages"), v.totalParts);
            out.insert(QStringLiteral("cost"), v.cost);
            out.insert(QStringLiteral("fewest_parts"), v.fewestParts);
            out.insert(QStringLiteral("most_parts"), v.mostParts);
            out.insert(QStringLiteral("uneven"), v.unevenParts());
            QJsonArray first;
            for (const RecipientMessage &r : v.first)
                first.append(recipientJson(r));
            out.insert(QStringLiteral("first"), first);
            // With an empty list there is no message behind `longest`, so the key is left out
            // instead of holding a blank recipient.
            if (v.recipients > 0)
                out.insert(QStringLiteral("longest"), recipientJson(v.longest));
            out.insert(QStringLiteral("words"), QJsonArray::fromStringList(v.words));
            if (!json) {
                // Tab-separated: place, number, SMS, text (line breaks as spaces).
                const auto line = [&s](const QString &place, const RecipientMessage &r) {
                    // The text is filled in last on purpose. arg() replaces the lowest marker
                    // still present, so a "%3" inside a message would be taken for the column of
                    // parts if the text went in earlier.
                    s.console.out(QStringLiteral("%1\t%2\t%3\t%4")
                                      .arg(place, r.number)
                                      .arg(r.parts)
                                      .arg(QString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
                };
                // index counts from zero and the printed place from one: index 0 is shown as 1.
                for (const RecipientMessage &r : v.first)
                    line(QString::number(r.index + 1), r);
                if (v.recipients > 0)
                    line(Text::tr("最长"), v.longest);
                // Summary and recipients go to standard output; remarks about uneven lengths and
                // listed words go to standard error, so piping the preview does not mix them in.
                s.console.message(stdout, v.summaryText());
                if (v.unevenParts())
                    s.console.message(stderr, v.unevenText());
                if (!v.words.isEmpty())
                    s.console.message(stderr, wordsFoundText(v.words));
            }
            // Refused after the output, so the terminal shows the figures first and then why the
            // message cannot be sent. The exit status follows refuseTemplate's rule, as for send.
            if (v.blocked())
                return refuseTemplate(s, v.blockedText(), v.unknownNames, v.emptyNames, v.emptyRecipients, out);
            return exit_status::kDone;
        });
    };
}

// Open submissions: listed after asking the gateway, or decided.
CommandRun parsePending(const QStringList &args)
{
    const Args a(args, {QStringLiteral("run")}, {kJson});
    if (a.positional.size() > 1)
        throw UsageError(Text::tr("pending 只能带 resend、return 或 drop 之一"));
    // An empty action means listing. After the check below, the closure can rely on the action
    // being empty, "resend", "return" or "drop".
    const QString action = a.positional.isEmpty() ? QString() : a.positional.first();
    if (!action.isEmpty() && action != QStringLiteral("resend") && action != QStringLiteral("return")
        && action != QStringLiteral("drop"))
        throw UsageError(Text::tr("pending 只能带 resend、return 或 drop 之一"));
    const QString runId = a.value(QStringLiteral("run")).value_or(QString());
    const bool json = a.has(kJson);
    return [=](Session &s) {
        return runWithJson(s, json, [&](QJsonObject &out) {
            // A resend alone asks for the loaded rows, as send does; listing, returning and
            // dropping make do with the counted ones.
            Workspace &ws = s.workspace(action == QStringLiteral("resend") ? Session::Rows::Loaded : Session::Rows::Counted);
            const std::unique_ptr<Gateway> gateway = makeGateway(s.paths);
            NoEntryBox box;
            // No message is given, since this command starts no new one: it deals with submissions
            // whose text is already in the journal.
            CliSendHost host(QString(), readStoredAccount(s.paths));
            if (json)
                s.seam.keepStdoutForData();
            TerminalProgressHost progress(s.console);
            SendEngine engine({ws, box, host, *gateway, s.seam, progress,
                               [](int ms) { QThread::msleep(ulong(ms)); }});
            // One text for the two places below that can find the list in use, so terminal and
            // JSON say the same in both.
            const QString busy = Text::tr("另一个程序正在发送这个号码列表，请等它结束后再试");
            if (action == QStringLiteral("resend")) {
                InterruptScope interrupt;
                const SendRunSummary run = engine.resendPending(runId);
                // Replaces the whole object, so "ran" has to follow it. The list is counted here,
                // after the resend.
                out = summaryJson(run, ws.list.rowCount(), s.paths);
                out.insert(QStringLiteral("ran"), progress.opened());
                // Judged by run.done alone. Numbers still on the send list do not matter here,
                // unlike in send, because a resend is not meant to empty the list.
                return run.done ? exit_status::kDone : exit_status::kNotAllSent;
            }
            if (!action.isEmpty()) {
                SendRunSummary run;
                // Anything that is not "return" becomes Drop. That holds because the action was
                // checked above and "resend" has already returned; a new action word must be
                // handled before this line, or it would give numbers up.
                const PendingChoice choice = action == QStringLiteral("return") ? PendingChoice::Return : PendingChoice::Drop;
                // false means that another program is using the list; otherwise `run` holds the
                // counts printed below.
                if (!engine.decide(choice, runId, &run)) {
                    out.insert(QStringLiteral("error"), QStringLiteral("busy"));
                    out.insert(QStringLiteral("reason"), busy);
                    return s.refuse(busy);
                }
                out.insert(QStringLiteral("returned"), run.returned);
                out.insert(QStringLiteral("dropped"), run.dropped);
                if (!json)
                    s.console.message(stdout, choice == PendingChoice::Return
                                                  ? Text::tr("%1个号码已放回发送列表").arg(run.returned)
                                                  : Text::tr("已放弃%1个号码").arg(run.dropped));
                return 0;
            }
            // Asking the gateway first: what it answers for is no longer open.
            SendRunSummary settled;
            // A separate flag is needed because an empty result is a valid answer: it means that
            // nothing is open.
            bool isBusy = false;
            // Not a mere read: it may settle submissions or return numbers to the list, and
            // `settled` receives those counts. What comes back is what is still open afterwards.
            std::vector<JournalEntry> open = engine.settleOpen(settled, &isBusy);
            if (isBusy) {
                out.insert(QStringLiteral("error"), QStringLiteral("busy"));
                out.insert(QStringLiteral("reason"), busy);
                return s.refuse(busy);
            }
            QJsonArray entries;
            for (const JournalEntry &e : open) {
                // --run narrows the listing, not the settling before it. "returned" and "settled"
                // below can therefore include submissions of other runs.
                if (!runId.isEmpty() && e.run != runId)
                    continue;
                // The parts are joined without a separator to give the message back as one text.
                // "parts" and "parts_accepted" together show how far a submission got: 3 and 1 for
                // a message of three parts whose nextPart is 1.
                entries.append(QJsonObject{{QStringLiteral("run"), e.run},
                                           {QStringLiteral("since"), isoWithOffset(e.created)},
                                           {QStringLiteral("numbers"), e.numbers.size()},
                                           {QStringLiteral("message"), e.parts.join(QString())},
                                           {QStringLiteral("parts"), e.parts.size()},
                                           {QStringLiteral("parts_accepted"), e.nextPart},
                                           {QStringLiteral("reason"), SendEngine::openReason(e).toString()}});
                // Reason and text are filled in by one arg() call, which replaces both markers in
                // a single pass, so a percent sign in either is left alone. Line breaks in the
                // text become spaces to keep one line per submission.
                if (!json)
                    s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                      .arg(e.run, isoWithOffset(e.created))
                                      .arg(e.numbers.size())
                                      .arg(SendEngine::openReason(e).toString(), QString(e.parts.join(QString())).replace(u'\n', u' ').replace(u'\r', u' ')));
            }
            out.insert(QStringLiteral("pending"), entries);
            out.insert(QStringLiteral("returned"), settled.returned);
            out.insert(QStringLiteral("settled"), settled.settled);
            // The JSON line already has this count. For the terminal it goes to standard error, so
            // standard output holds just the listing.
            if (!json && settled.returned > 0)
                s.console.message(stderr, SendEngine::returnedText(settled.returned));
            return 0;
        });
    };
}

// Numbers the gateway refused, read from the journal or cleared from it. It does not go through
// runWithJson, so an exception reaches the caller without a JSON line being printed for it.
CommandRun parseRefused(const QStringList &args)
{
    const Args a(args, {}, {QStringLiteral("clear"), kJson});
    noPositional(a);
    const bool clear = a.has(QStringLiteral("clear"));
    const bool json = a.has(kJson);
    // Clearing prints nothing, so there would be no data for --json to show.
    if (clear && json)
        throw UsageError(Text::tr("--clear 与 --json 不能一起使用"));
    return [=](Session &s) {
        Connection &conn = s.connection();
        SendJournal journal(conn);
        if (clear) {
            journal.clearRefusedNumbers();
            return 0;
        }
        const auto refused = journal.refusedNumbers();
        if (json) {
            QJsonArray out;
            for (const RefusedNumber &r : refused)
                out.append(QJsonObject{{QStringLiteral("at"), isoWithOffset(r.at)},
                                       {QStringLiteral("number"), r.number},
                                       {QStringLiteral("part"), r.part},
                                       {QStringLiteral("code"), r.code},
                                       {QStringLiteral("reason"), r.reason}});
            // The array is wrapped in an object with its size, so an empty journal gives a count
            // of 0 and an empty array rather than no output.
            printJson({{QStringLiteral("count"), out.size()}, {QStringLiteral("refused"), out}});
            return 0;
        }
        // Tab-separated: time, number, part, code, reason.
        for (const RefusedNumber &r : refused)
            s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5").arg(isoWithOffset(r.at), r.number).arg(r.part).arg(r.code).arg(r.reason));
        return 0;
    };
}


// optout words [add|remove WORD...]: the replies that put their sender on
// the opt-out list.
CommandRun optOutWordsCommand(const QStringList &rest, bool file, bool json)
{
    // `file` says whether --from-file was given. The caller passes it on so that the option is
    // refused here instead of being silently ignored.
    if (file)
        throw UsageError(Text::tr("optout words 不带 --from-file"));
    // Nothing after "words" means listing, the one form here that takes --json; this is why the
    // --json refusal comes after this branch.
    if (rest.isEmpty()) {
        return [json](Session &s) {
            const QStringList extra = OptOutWords(s.paths).extra();
            if (json) {
                printJson({{QStringLiteral("built_in"), QJsonArray::fromStringList(OptOutWords::builtIn())},
                           {QStringLiteral("words"), QJsonArray::fromStringList(extra)}});
                return 0;
            }
            // Tab-separated: the word, and whether it is built in.
            for (const QString &w : OptOutWords::builtIn())
                s.console.out(w + u'\t' + Text::tr("内置"));
            for (const QString &w : extra)
                s.console.out(w);
            return 0;
        };
    }
    if (json)
        throw UsageError(Text::tr("--json 只用于 optout list 和 optout words"));
    const QString action = rest.first();
    const QStringList words = rest.mid(1);
    if (action != QStringLiteral("add") && action != QStringLiteral("remove"))
        throw UsageError(Text::tr("optout words 需要 add 或 remove，或不带动作列出退订词"));
    if (words.isEmpty())
        throw UsageError(Text::tr("请给出退订词"));
    // Checked for the whole command before anything is stored, so one bad word among several
    // leaves the stored list as it was. The reason for the comma rule is given to the user in the
    // message.
    for (const QString &w : words)
        if (!OptOutWords::storable(w))
            throw UsageError(Text::tr("退订词不能为空，也不能含逗号：“%1”").arg(w));
    const bool adding = action == QStringLiteral("add");
    return [=](Session &s) {
        OptOutWords stored(s.paths);
        if (adding) {
            // `changed` holds the words that were added and `ignored` those already there or built
            // in: adding one new word and one built-in word prints 1 and 1.
            const OptOutWords::Change c = stored.add(words);
            s.console.message(stdout, Text::tr("新增%1个退订词（%2个已有或内置）")
                                          .arg(c.changed.size()).arg(c.ignored.size()));
            return 0;
        }
        const OptOutWords::Change c = stored.remove(words);
        s.console.message(stdout, Text::tr("删除了%1个退订词（%2个不在自定义的退订词中）")
                                      .arg(c.changed.size()).arg(c.ignored.size()));
        // A word that was not removed is either unknown or built in. Passing an empty list of own
        // words makes isOptOutReply answer from the built-in ones, which tells the two apart.
        for (const QString &w : c.ignored)
            if (OptOutList::isOptOutReply(w, {})) {
                s.console.message(stdout, Text::tr("内置的退订词 %1 不能删除")
                                              .arg(OptOutWords::builtIn().join(QStringLiteral("、"))));
                // One message is enough, because it names the whole built-in list and not just
                // this word.
                break;
            }
        return 0;
    };
}

// Chooses by the first word. "list" and "words" come first because they can take --json; behind
// them one check refuses it for the remaining actions.
CommandRun parseOptOut(const QStringList &args)
{
    const Args a(args, {QStringLiteral("from-file"), QStringLiteral("field"), QStringLiteral("sheet"),
                        QStringLiteral("on-mismatch")}, {kJson});
    if (a.positional.isEmpty())
        throw UsageError(Text::tr("optout 需要 add、remove、import、list 或 words"));
    const QString action = a.positional.first();
    const QStringList rest = a.positional.mid(1);
    const std::optional<QString> file = a.value(QStringLiteral("from-file"));
    // Takes the untranslated source text, which the callers mark with QT_TRANSLATE_NOOP, and
    // translates it when the command runs. %1 is the count of changed numbers, %2 that of ignored
    // ones.
    const auto reported = [](Session &s, const char *text, const OptOutList::Change &c) {
        s.console.message(stdout, Text::tr(text).arg(c.changed).arg(c.ignored));
    };
    const bool json = a.has(kJson);
    if (action == QStringLiteral("list")) {
        if (!rest.isEmpty() || file)
            throw UsageError(Text::tr("optout list 只带 --json"));
        return [json](Session &s) {
            const QStringList numbers = OptOutList(s.connection()).numbers();
            if (json) {
                printJson({{QStringLiteral("count"), numbers.size()},
                           {QStringLiteral("numbers"), QJsonArray::fromStringList(numbers)}});
                return 0;
            }
            for (const QString &n : numbers)
                s.console.out(n);
            return 0;
        };
    }
    if (action == QStringLiteral("words"))
        return optOutWordsCommand(rest, file.has_value(), json);
    if (json)
        throw UsageError(Text::tr("--json 只用于 optout list 和 optout words"));
    if (action == QStringLiteral("add") || action == QStringLiteral("remove")) {
        // The two sides are equal when both a file and numbers are given (true, true) or neither
        // is (false, false); either way the source of the numbers would be unclear.
        if (file.has_value() == !rest.isEmpty())
            throw UsageError(Text::tr("请给出号码或 --from-file 文件，二者取一"));
        const bool adding = action == QStringLiteral("add");
        return [=](Session &s) {
            // The captured list is const inside the closure, so a copy is needed for the filtering
            // below and for replacing it with the file's lines.
            QStringList numbers = rest;
            if (file) {
                QString why;
                // The size limit for number lists is passed along, and a file that gives no bytes
                // ends the command here, before the opt-out list is opened.
                const std::optional<QByteArray> bytes = readFile(*file, inputLimits().numberListBytes, &why);
                if (!bytes)
                    return s.refuse(why);
                numbers = boxLines(decodeCsvBytes(*bytes));
            }
            OptOutList list(s.connection());
            // Typed like the window's box: text that is no number is not taken
            // for the digits it happens to hold.
            qint64 refused = 0;
            // Applies to numbers typed for an add. Lines from a file, and numbers to be removed,
            // go to the list as they are.
            if (adding && !file) {
                const qsizetype before = numbers.size();
                numbers.removeIf([](const QString &n) { return !OptOutList::looksTyped(n); });
                refused = before - numbers.size();
            }
            if (adding) {
                OptOutList::Change c = list.add(numbers);
                // Entries filtered out above never reached the list, so they are added to its
                // count. Of three typed entries, one that is no number and one already listed give
                // 1 new and 1 + 1 = 2 ignored.
                c.ignored += refused;
                reported(s, QT_TRANSLATE_NOOP("qunfa", "退订名单新增%1个号码（%2个已在名单中或不是号码）"), c);
                return 0;
            }
            reported(s, QT_TRANSLATE_NOOP("qunfa", "已从退订名单中删除%1个号码（%2个不在名单中）"), list.remove(numbers));
            return 0;
        };
    }
    if (action == QStringLiteral("import")) {
        // Exactly one path: none leaves nothing to import, and a second one would otherwise go
        // unnoticed.
        if (rest.size() != 1)
            throw UsageError(Text::tr("请给出一个要导入的文件"));
        const QString path = rest.first();
        // Read while parsing, along with the sheet and the answers for mismatches, so a mistake in
        // these options shows before a queue is created.
        const QString field = a.required(QStringLiteral("field"));
        const std::optional<QString> sheet = a.value(QStringLiteral("sheet"));
        const qint64 skips = mismatchAnswers(a.value(QStringLiteral("on-mismatch")));
        return [=](Session &s) {
            // The import of the send list, into a queue of its own; its
            // numbers then join the opt-out list.
            ScratchQueue scratch(s.workspace());
            // One report, of what the list kept, as the window gives it.
            const int status = importFile(s, scratch.workspace(), path, field, sheet, skips, true);
            // The queue is added whatever status the import returned, so numbers it took before
            // ending early still join the list. The exit status remains the import's own; an
            // exception skips this step.
            s.console.message(stdout, optOutImportReport(OptOutList(s.connection()).addQueue(scratch.connection())));
            return status;
        };
    }
    throw UsageError(Text::tr("optout 需要 add、remove、import、list 或 words"));
}


// The messages per gateway as {"main":120,"backup":30}.
QJsonObject gatewaysJson(const RunRecord &r)
{
    QJsonObject out;
    for (const auto &[name, messages] : r.gatewayCounts())
        out.insert(name, messages);
    return out;
}

QJsonObject runJson(const RunRecord &r)
{
    // "ended" is null, not an empty string, for a run without a recorded end. The key is present
    // either way, so a reader can test it without checking whether it exists.
    return QJsonObject{{QStringLiteral("run"), r.run},
                       {QStringLiteral("started"), isoWithOffset(r.started)},
                       {QStringLiteral("ended"), r.ended.isEmpty() ? QJsonValue() : QJsonValue(isoWithOffset(r.ended))},
                       {QStringLiteral("outcome"), r.outcome},
                       {QStringLiteral("message"), r.message},
                       {QStringLiteral("planned"), r.planned},
                       {QStringLiteral("delivered"), r.delivered},
                       {QStringLiteral("refused"), r.refused},
                       {QStringLiteral("opted_out"), r.optedOut},
                       {QStringLiteral("parts"), r.parts},
                       {QStringLiteral("messages"), r.messages},
                       {QStringLiteral("cost"), r.cost},
                       {QStringLiteral("gateways"), gatewaysJson(r)}};
}

CommandRun parseHistory(const QStringList &args)
{
    const Args a(args, {QStringLiteral("run"), QStringLiteral("refused-csv")}, {QStringLiteral("json")});
    noPositional(a);
    const bool json = a.has(QStringLiteral("json"));
    const std::optional<QString> runId = a.value(QStringLiteral("run"));
    const std::optional<QString> csv = a.value(QStringLiteral("refused-csv"));
    // Refused numbers are looked up by run, so an export needs to know which one. This check also
    // lets the closure dereference runId when a CSV file is given.
    if (csv && !runId)
        throw UsageError(Text::tr("--refused-csv 需要 --run"));
    return [=](Session &s) {
        Connection &conn = s.connection();
        SendRecords records(conn);
        std::vector<RunRecord> runs;
        // Either way the result is a vector, with a single record for --run, so the output code
        // below serves both cases. An unknown run is refused instead of giving an empty listing.
        if (runId) {
            std::optional<RunRecord> r = records.find(*runId);
            if (!r)
                return s.refuse(Text::tr("没有这次发送的记录：%1").arg(*runId));
            runs.push_back(*r);
        } else {
            runs = records.runs();
        }
        // Comes before the JSON branch and returns: with both options the file is written and no
        // JSON is printed.
        if (csv) {
            const std::vector<RefusedNumber> refused = records.refused(*runId);
            QFile f(*csv);
            // An existing file is replaced. The flush belongs to the check, because QFile buffers:
            // a full disk may show up only when the buffer is written out, and the destructor
            // could not report it.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(refusedCsv(refused)) < 0 || !f.flush())
                return s.refuse(Text::tr("无法写入文件：%1").arg(*csv));
            s.console.message(stdout, Text::tr("已导出%1个被拒号码")
                                          .arg(refused.size()));
            return 0;
        }
        if (json) {
            QJsonArray out;
            for (const RunRecord &r : runs) {
                QJsonObject o = runJson(r);
                // The numbers are added for a single requested run. In the full history this would
                // take one more query per run and make the output far longer.
                if (runId) {
                    QJsonArray refused;
                    for (const RefusedNumber &n : records.refused(r.run))
                        refused.append(QJsonObject{{QStringLiteral("number"), n.number},
                                                   {QStringLiteral("part"), n.part},
                                                   {QStringLiteral("code"), n.code},
                                                   {QStringLiteral("reason"), n.reason},
                                                   {QStringLiteral("at"), isoWithOffset(n.at)}});
                    o.insert(QStringLiteral("refused_numbers"), refused);
                }
                out.append(o);
            }
            // An array even for one run, so the shape does not depend on --run. toJson ends its
            // indented form with a line break, which trimmed() takes off.
            s.console.out(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)).trimmed());
            return 0;
        }
        // Tab-separated: run, start, end, outcome, planned, delivered,
        // refused, opted out, parts, messages, cost, message, and the
        // messages per gateway ("name:count" items, space-separated).
        for (const RunRecord &r : runs) {
            QString message = r.message;
            // The pair goes first: replacing the single line feed before it would leave a stray
            // carriage return. Tabs have to go as well, since they separate the columns.
            message.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\t', u' ');
            // The first arg() call fills %1 to %4 and the later ones take the lowest marker left,
            // so planned becomes %5 and cost %11. The message comes last and the gateways are
            // appended outside, so percent signs in them are not taken for markers.
            s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12")
                              .arg(r.run, isoWithOffset(r.started), r.ended.isEmpty() ? QStringLiteral("-") : isoWithOffset(r.ended),
                                   r.outcomeText())
                              .arg(r.planned)
                              .arg(r.delivered)
                              .arg(r.refused)
                              .arg(r.optedOut)
                              .arg(r.parts)
                              .arg(r.messages)
                              .arg(r.cost, 0, 'f', 2)
                              .arg(message)
                              + u'\t' + r.gateways);
            // The refused numbers follow their run's line and start with a tab, so a script can
            // tell them from a run, whose line starts with its ID.
            if (runId)
                for (const RefusedNumber &n : records.refused(r.run))
                    s.console.out(QStringLiteral("\t%1\t%2\t%3\t%4").arg(n.number).arg(n.part).arg(n.code).arg(n.reason));
        }
        return 0;
    };
}

// How often --follow asks the gateway again.
constexpr int kFollowPauseMs = 2000;

// Delivery reports of a run: read from the gateway first, then counted, or
// its numbers that did not get the message.
CommandRun parseReport(const QStringList &args)
{
    const Args a(args, {QStringLiteral("run")}, {kJson, QStringLiteral("follow")});
    // The sole word allowed after report is "failed"; because of this check, failedOnly can be
    // derived from its mere presence.
    if (a.positional.size() > 1 || (a.positional.size() == 1 && a.positional.first() != u"failed"))
        throw UsageError(Text::tr("report 只能带 failed"));
    const bool failedOnly = !a.positional.isEmpty();
    const bool json = a.has(kJson);
    const bool follow = a.has(QStringLiteral("follow"));
    if (failedOnly && follow)
        throw UsageError(Text::tr("report failed 不能与 --follow 一起使用"));
    const std::optional<QString> runId = a.value(QStringLiteral("run"));
    return [=](Session &s) {
        return runWithJson(s, json, [&](QJsonObject &out) {
            Connection &conn = s.connection();
            // For problems with the choice of run: fills in the JSON error and returns the status
            // of s.refuse, so callers can return it directly.
            const auto refuseRun = [&](const Text &why) {
                out.insert(QStringLiteral("error"), QStringLiteral("input"));
                out.insert(QStringLiteral("reason"), jsonReason(why));
                return s.refuse(why);
            };
            QString run;
            if (runId) {
                run = *runId;
                // Either trace is enough. A run without a record but with logged numbers can still
                // be reported; the refusal needs both to be missing.
                if (!SendRecords(conn).find(run) && DeliveryLog(conn).counts(run).total() == 0)
                    return refuseRun(Text::tr("没有这次发送的记录：%1").arg(run));
            } else {
                const std::vector<RunRecord> runs = SendRecords(conn).runs();
                if (runs.empty())
                    return refuseRun(Text::tr("还没有发送记录"));
                // The latest run that numbers were sent in: a resend of
                // pending numbers logs them under the run that took them.
                run = runs.front().run;
                // The counts of the runs are fetched in one go, so the loop below makes no query
                // of its own.
                const QHash<QString, DeliveryCounts> logged = DeliveryLog(conn).countsByRun();
                // Stops at the first run with logged numbers. If the newest has 0 and the one
                // before it 40, the older one is chosen; if none has any, the newest stays chosen.
                for (const RunRecord &r : runs)
                    if (logged.value(r.run).total() > 0) {
                        run = r.run;
                        break;
                    }
            }
            const auto figures = [](const DeliveryCounts &c) {
                return Text::tr("已送达%1，失败%2，已过期%3，等待回执%4")
                    .arg(c.delivered).arg(c.failed).arg(c.expired).arg(c.waiting);
            };
            const std::unique_ptr<Gateway> gateway = makeGateway(s.paths);
            const StoredAccount account = readStoredAccount(s.paths);
            const Credentials credentials{account.number, account.password};
            const QString source = reportSource(s.paths);
            DeliveryLog log(conn);
            // Made before the first request, so a Ctrl+C while the gateway is being asked is seen
            // at the next check in the loop.
            InterruptScope interrupt;
            // The loop may change this, but the figures are printed afterwards in each case, so an
            // error or Ctrl+C still shows what is known so far.
            int status = exit_status::kDone;
            // Kannel brings its reports to the receiver instead of being asked.
            std::unique_ptr<ReportReceiver> receiver;
            // Without --follow the command asks once and ends, so there would be no time for
            // reports to come in.
            if (follow && !gateway->hasReportQuery()) {
                receiver = std::make_unique<ReportReceiver>();
                // A receiver that cannot start does not end the command. It is told and dropped,
                // and the loop then stops after its first pass unless the poll itself is
                // supported.
                if (!receiver->startConfigured(conn, s.paths)) {
                    s.console.message(stderr, receiver->errorText());
                    receiver.reset();
                }
            }
            const qint64 fallbackWindow = storedReportWindowSecs(s.paths);
            for (;;) {
                const ReportPoll poll = pollReports(conn, *gateway, credentials, source, -1, fallbackWindow);
                if (poll.code != 0) {
                    // What was read before stays; the figures below are those known.
                    s.console.message(stderr, Text::tr("无法读取网关的回执：%1").arg(poll.error.toString()));
                    out.insert(QStringLiteral("error"), QStringLiteral("gateway"));
                    out.insert(QStringLiteral("reason"), jsonReason(poll.error));
                    status = exit_status::kGatewayRefused;
                    break;
                }
                // Counted after the poll, so reports that it has just stored are included.
                const DeliveryCounts c = log.counts(run);
                // Ends after one pass without --follow, when nothing is waiting, or when no
                // further report can come in. With 5 waiting, a poll that is not supported and no
                // receiver, waiting longer would not change the figures.
                if (!follow || c.waiting == 0 || (!poll.supported && !receiver))
                    break;
                if (!json)
                    s.console.status(figures(c));
                // The receiver answers Kannel in the meantime.
                QElapsedTimer waited;
                waited.start();
                // The pause is cut into short turns so that Ctrl+C takes effect soon instead of
                // after the full two seconds.
                while (waited.elapsed() < kFollowPauseMs && !InterruptScope::interrupted()) {
                    // 50 is an upper limit in milliseconds: processEvents returns at once when
                    // nothing is queued. The short sleep after it keeps the loop from using a
                    // whole processor core.
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    QThread::msleep(20);
                }
                // Leaves the outer loop too. The figures or numbers known so far are still
                // printed, and the status tells that the wait was cut short.
                if (InterruptScope::interrupted()) {
                    status = exit_status::kInterrupted;
                    break;
                }
            }
            // Takes the progress line of --follow off the terminal, so the results do not end up
            // on the same line.
            s.console.clearBar();
            if (failedOnly) {
                // Holds expired numbers as well as failed ones; "state" in the JSON tells them
                // apart, while the plain output does not.
                const std::vector<FailedNumber> failed = log.failed(run);
                QJsonArray list;
                for (const FailedNumber &f : failed) {
                    // The plain form prints bare numbers, one per line and without a heading, so
                    // it can serve directly as a list for another command.
                    if (json)
                        list.append(QJsonObject{
                            {QStringLiteral("number"), f.number},
                            {QStringLiteral("state"), f.state == DeliveryState::Failed ? QStringLiteral("failed")
                                                                                        : QStringLiteral("expired")},
                            {QStringLiteral("error"), f.error},
                            {QStringLiteral("reason"), f.reason.toString()},
                            {QStringLiteral("at"), reportTime(f.at)}});
                    else
                        s.console.out(f.number);
                }
                out.insert(QStringLiteral("run"), run);
                // size() is a size_t, for which QJsonValue has no constructor of its own; the cast
                // picks the integer one and avoids an ambiguous call.
                out.insert(QStringLiteral("count"), qint64(failed.size()));
                out.insert(QStringLiteral("failed"), list);
                return status;
            }
            // Counted once more because the loop's figures are out of scope here, and a pass that
            // ended with a gateway error took none.
            const DeliveryCounts c = log.counts(run);
            out.insert(QStringLiteral("run"), run);
            out.insert(QStringLiteral("delivered"), c.delivered);
            out.insert(QStringLiteral("failed"), c.failed);
            out.insert(QStringLiteral("expired"), c.expired);
            out.insert(QStringLiteral("waiting"), c.waiting);
            if (!json) {
                s.console.out(Text::tr("发送批次 %1").arg(run));
                s.console.out(figures(c));
            }
            return status;
        });
    };
}

} // namespace

// The table through which the parse functions above are reached. An entry gives the command's
// name, its option syntax, a description marked for translation and the function that parses it.
// The syntax text is separate from the sets given to Args, so a new option has to be added in both
// places.
std::vector<CommandInfo> sendCommands()
{
    return {
        {QStringLiteral("send"),
         QStringLiteral("--message TEXT | --message-file FILE [--on-failure stop|retry:N] [--rate N/s|N/min] [--ignore-words] "
                        "[--unsigned] [--at \"YYYY-MM-DD HH:MM\"] [--ignore-quiet-hours|--wait-quiet-hours] [--pause-file FILE] "
                        "[--json]"),
         QT_TRANSLATE_NOOP("qunfa", "把短信发给发送列表的全部号码"), parseSend},
        {QStringLiteral("preview"), QStringLiteral("--message TEXT | --message-file FILE [--count N] [--json]"),
         QT_TRANSLATE_NOOP("qunfa", "预览每个号码收到的短信（{列名} 换成该号码的值）：前几个号码和最长的一条，以及总条数和费用"),
         parsePreview},
        {QStringLiteral("pending"), QStringLiteral("[resend|return|drop] [--run ID] [--json]"),
         QT_TRANSLATE_NOOP("qunfa", "结果尚未确定的发送：先向网关询问，再列出；或按原短信补发、放回发送列表、放弃"),
         parsePending},
        {QStringLiteral("refused"), QStringLiteral("[--clear]"), QT_TRANSLATE_NOOP("qunfa", "列出被网关拒绝的号码及原因（或清空该记录）"), parseRefused},
        {QStringLiteral("optout"),
         QStringLiteral("add NUMBER... | add --from-file FILE | remove NUMBER... | import FILE --field NAME [--sheet NAME] | list "
                        "| words [add|remove WORD...]"),
         QT_TRANSLATE_NOOP("qunfa", "退订名单：名单中的号码不会收到短信"),
         parseOptOut},
        {QStringLiteral("history"), QStringLiteral("[--json] [--run ID [--refused-csv FILE]]"),
         QT_TRANSLATE_NOOP("qunfa", "发送记录：每次发送的时间、数量、费用和结果"), parseHistory},
        {QStringLiteral("report"), QStringLiteral("[failed] [--run ID] [--json] [--follow]"),
         QT_TRANSLATE_NOOP("qunfa", "回执：先向网关读取，再列出一次发送（默认最近一次）的已送达、失败、已过期和等待回执的号码数；"
                                    "failed 列出未送达的号码，每行一个"),
         parseReport}
    };
}

} // namespace qunfa::cli
