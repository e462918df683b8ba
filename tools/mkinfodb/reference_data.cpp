/*
 * Turns comma-separated text files into checked tables in memory and writes them to a database. A
 * reader splits a file into numbered lines, and the loading functions check these one by one,
 * adding each fault to a problem list shared through the caller and skipping the bad line, so one
 * run can report many faults. Provinces are read before cities because a city is checked against
 * the accepted provinces. Sections come last, as both ways of getting them look up the loaded
 * carrier prefixes. The section functions return their rows, so the caller has to place them in
 * the sections member before writing.
 */
#include "reference_data.h"

#include "storage/recipient_db.h"
#include "core/text_codec.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <variant>

namespace qunfa::mkinfodb {

namespace {

struct Line {
    // Counted from 1 over the whole file, blank and comment lines included, so that a message
    // points at the right place.
    int number;
    QStringList fields;
};

// One CSV line: fields split at commas, a field may be enclosed in double
// quotes ("" inside stands for one quote); fields come back trimmed.
std::optional<QStringList> splitCsv(const QString &line)
{
    // For example, 7,"a, ""b""",x gives the three fields 7, then a, "b" and then x. A trailing
    // comma yields an empty last field, which the field count check can then see.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing quote, or the first of the
            // pair would end the field. The extra step over i skips the second one.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.trimmed().isEmpty()) {
            // A quote opens a quoted field only when nothing but blanks precede it, and those
            // blanks are dropped. In ab"c the quote is kept as an ordinary character.
            field.clear();
            quoted = true;
        } else if (c == u',') {
            fields << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    // The text is already cut into lines, so a quoted field cannot run on into the next one.
    if (quoted)
        return std::nullopt;
    fields << field.trimmed();
    return fields;
}

// Reads one file and prefixes its path to each fault. It keeps a reference to the caller's problem
// list, which must outlive it.
class Reader {
public:
    Reader(QString path, QStringList &problems) : m_path(std::move(path)), m_problems(problems) {}

    void problem(int line, const QString &text)
    {
        m_problems << QStringLiteral("%1:%2: %3").arg(QDir::toNativeSeparators(m_path)).arg(line).arg(text);
    }

    // The non-blank lines that are not # comments, split into fields.
    std::vector<Line> lines(bool allowGb18030)
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_problems << QStringLiteral("%1: cannot read: %2").arg(QDir::toNativeSeparators(m_path), file.errorString());
            return {};
        }
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoding takes place in this conversion to QString, so hasError() means something
        // only after it. The raw bytes are kept because the GB18030 attempt starts again from
        // them.
        QString text = utf8(bytes);
        if (utf8.hasError()) {
            if (!allowGb18030) {
                m_problems << QStringLiteral("%1: not UTF-8 text").arg(QDir::toNativeSeparators(m_path));
                return {};
            }
            text = fromGb18030(bytes);
        }
        std::vector<Line> out;
        const QStringList raw = text.split(u'\n');
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // Trimming also removes the carriage return of Windows line ends, and lets a comment
            // be indented. A # further along a line is data.
            const QString line = raw[i].trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const int number = int(i + 1);
            // A line that cannot be split is reported and left out, and reading goes on with the
            // next one.
            if (auto fields = splitCsv(line))
                out.push_back({number, *fields});
            else
                problem(number, QStringLiteral("unbalanced double quote"));
        }
        return out;
    }

    // When this returns false the fault is already recorded, so callers just skip the line. They
    // must call it before indexing into the fields.
    bool fieldCount(const Line &line, qsizetype expected)
    {
        if (line.fields.size() == expected)
            return true;
        problem(line.number, QStringLiteral("expected %1 fields, found %2").arg(expected).arg(line.fields.size()));
        return false;
    }

    // The digit check refuses "+7", which toLongLong() would take as 7. Zero fails the range test
    // and a number too large for 64 bits clears ok, while "007" passes as 7.
    std::optional<qint64> positive(const Line &line, const QString &field, const QString &what)
    {
        bool ok = false;
        const qint64 value = field.toLongLong(&ok);
        if (ok && value > 0 && isDigits(field))
            return value;
        problem(line.number, QStringLiteral("%1 \"%2\" is not a positive integer").arg(what, field));
        return std::nullopt;
    }

    // Accepts ASCII digits only, so full-width digits and empty text fail. It is static because
    // city lookup and section checks use it without a reader.
    static bool isDigits(const QString &text)
    {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    }

private:
    QString m_path;
    QStringList &m_problems;
};

// A carrier by number or name; sections take only 移动 and 联通.
std::optional<int> carrierOf(const QString &text, bool withSections)
{
    static const QHash<QString, int> names{
        {QStringLiteral("0"), Mobile}, {QStringLiteral("移动"), Mobile}, {QStringLiteral("中国移动"), Mobile},
        {QStringLiteral("1"), Unicom}, {QStringLiteral("联通"), Unicom}, {QStringLiteral("中国联通"), Unicom},
        {QStringLiteral("2"), Telecom}, {QStringLiteral("电信"), Telecom}, {QStringLiteral("中国电信"), Telecom},
        {QStringLiteral("3"), Broadcast}, {QStringLiteral("广电"), Broadcast}, {QStringLiteral("中国广电"), Broadcast}};
    const auto it = names.constFind(text);
    // The comparison relies on Mobile and Unicom having the two lowest values: with sections
    // wanted, "2" is found as Telecom, but 2 is above 1 and the result is empty.
    if (it == names.cend() || (withSections && *it > Unicom))
        return std::nullopt;
    return *it;
}

QString carrierName(int type)
{
    // The order must follow the values of CarrierType, since the type is the index. A value
    // outside the list gives "?".
    static const QStringList names{QStringLiteral("移动"), QStringLiteral("联通"), QStringLiteral("电信"),
                                   QStringLiteral("广电")};
    return names.value(type, QStringLiteral("?"));
}

// Finds a city by ID, full name or a unique leading part of its name
// ("广州" for 广州市, "延边" for 延边朝鲜族自治州).
class CityIndex {
public:
    // The city list is kept by reference, so it must outlive the index and stay unchanged while
    // the index is in use.
    explicit CityIndex(const std::vector<City> &cities) : m_cities(cities)
    {
        for (const City &c : cities)
            m_ids.insert(c.id);
    }

    // The city ID, or the reason why none fits.
    std::variant<qint64, QString> find(const QString &key)
    {
        // A key made of digits is looked up as an ID and never as a name. One too long for 64 bits
        // converts to 0, which no loaded city has.
        if (Reader::isDigits(key)) {
            const qint64 id = key.toLongLong();
            if (m_ids.contains(id))
                return id;
            return QStringLiteral("no city has the ID %1").arg(key);
        }
        // Searching by name walks the whole city list, so each answer is kept for later lines with
        // the same name. Failures are kept too, and repeat the same message.
        const auto cached = m_byName.constFind(key);
        if (cached != m_byName.cend())
            return *cached;
        std::variant<qint64, QString> result = byName(key);
        m_byName.insert(key, result);
        return result;
    }

private:
    // An exact name wins at once, even if longer names starting with it were met before. Otherwise
    // exactly one city must start with the key.
    std::variant<qint64, QString> byName(const QString &key) const
    {
        QStringList matches;
        qint64 id = 0;
        for (const City &c : m_cities) {
            if (c.name == key)
                return c.id;
            // A single character is too little to go by: 广 matches nothing here and is reported as
            // unknown, not as ambiguous.
            if (key.size() >= 2 && c.name.startsWith(key)) {
                matches << c.name;
                // Holds the latest match, which is why it is returned only when there was just
                // one.
                id = c.id;
            }
        }
        if (matches.size() == 1)
            return id;
        if (matches.isEmpty())
            return QStringLiteral("unknown city \"%1\"").arg(key);
        return QStringLiteral("city \"%1\" is ambiguous: %2").arg(key, matches.join(u'、'));
    }

    const std::vector<City> &m_cities;
    QSet<qint64> m_ids;
    QHash<QString, std::variant<qint64, QString>> m_byName;
};

} // namespace

// Rejected lines do not enter the tables, and later checks see only accepted rows. One fault can
// therefore cause others: if a province is refused, its cities are reported as having no province.
ReferenceData loadReferenceData(const QString &dir, QStringList &problems, const QString &carriersFile)
{
    ReferenceData data;
    const QDir base(dir);

    Reader provinces(base.filePath(QStringLiteral("provinces.csv")), problems);
    QSet<qint64> provinceIds;
    QSet<QString> provinceNames;
    for (const Line &line : provinces.lines(false)) {
        if (!provinces.fieldCount(line, 2))
            continue;
        const auto id = provinces.positive(line, line.fields[0], QStringLiteral("province ID"));
        const QString &name = line.fields[1];
        if (!id)
            continue;
        if (provinceIds.contains(*id))
            provinces.problem(line.number, QStringLiteral("province ID %1 appears twice").arg(*id));
        else if (name.isEmpty() || provinceNames.contains(name))
            provinces.problem(line.number, QStringLiteral("province name \"%1\" is empty or appears twice").arg(name));
        else if (*id > 99)
            provinces.problem(line.number, QStringLiteral("province ID %1 is above 99").arg(*id));
        else {
            // Only accepted rows are remembered for the duplicate checks. With province IDs
            // limited to 1 to 99, city IDs stay between 101 and 9999.
            provinceIds.insert(*id);
            provinceNames.insert(name);
            data.provinces.push_back({*id, name});
        }
    }

    Reader cities(base.filePath(QStringLiteral("cities.csv")), problems);
    QSet<qint64> cityIds;
    // City names must be unique over all provinces, because a section list may give a city by name
    // alone.
    QSet<QString> cityNames;
    for (const Line &line : cities.lines(false)) {
        if (!cities.fieldCount(line, 3))
            continue;
        const auto id = cities.positive(line, line.fields[0], QStringLiteral("city ID"));
        // Both IDs are parsed before either result is tested, so a line with two bad numbers gets
        // both reported.
        const auto province = cities.positive(line, line.fields[1], QStringLiteral("province ID"));
        const QString &name = line.fields[2];
        if (!id || !province)
            continue;
        // City IDs are the province ID times 100 plus a running number, so an
        // ID alone tells its province and stays stable when cities are added.
        if (!provinceIds.contains(*province))
            cities.problem(line.number, QStringLiteral("no province has the ID %1").arg(*province));
        else if (*id / 100 != *province || *id % 100 == 0)
            cities.problem(line.number, QStringLiteral("city ID %1 is not %2 × 100 + 1..99").arg(*id).arg(*province));
        else if (cityIds.contains(*id))
            cities.problem(line.number, QStringLiteral("city ID %1 appears twice").arg(*id));
        else if (name.isEmpty() || cityNames.contains(name))
            cities.problem(line.number, QStringLiteral("city name \"%1\" is empty or appears twice").arg(name));
        else {
            // For province 44, city 4401 gets here: 4401 / 100 is 44 with remainder 1. 4400 fails
            // on its zero remainder, and 4501 because it belongs to 45.
            cityIds.insert(*id);
            cityNames.insert(name);
            data.cities.push_back({*id, *province, name});
        }
    }
    // This can be judged only after the last city has been read, and no single line is at fault,
    // so the message has no line number.
    for (const Province &p : data.provinces) {
        if (std::none_of(data.cities.begin(), data.cities.end(), [&](const City &c) { return c.provinceId == p.id; }))
            problems << QStringLiteral("%1: province %2 %3 has no city")
                            .arg(QDir::toNativeSeparators(base.filePath(QStringLiteral("cities.csv"))))
                            .arg(p.id)
                            .arg(p.name);
    }

    // A given carriersFile is used as it stands and is not looked up under dir.
    const QString carriersPath = carriersFile.isEmpty() ? base.filePath(QStringLiteral("carriers.csv")) : carriersFile;
    Reader carriers(carriersPath, problems);
    QSet<QString> prefixes;
    for (const Line &line : carriers.lines(false)) {
        if (!carriers.fieldCount(line, 2))
            continue;
        const QString &prefix = line.fields[0];
        const auto type = carrierOf(line.fields[1], false);
        if (prefix.size() < 3 || prefix.size() > 4 || !Reader::isDigits(prefix) || !prefix.startsWith(u'1'))
            carriers.problem(line.number,
                             QStringLiteral("prefix \"%1\" is not three or four digits starting with 1").arg(prefix));
        else if (!type)
            carriers.problem(line.number,
                             QStringLiteral("carrier \"%1\" is not 0 to 3, 移动, 联通, 电信 or 广电").arg(line.fields[1]));
        else if (prefixes.contains(prefix))
            carriers.problem(line.number, QStringLiteral("prefix %1 appears twice").arg(prefix));
        else {
            prefixes.insert(prefix);
            data.prefixes.emplace_back(prefix, *type);
        }
    }
    // The sample needs three-digit prefixes of both carriers that have sections.
    for (int type : {Mobile, Unicom}) {
        // sampleSections() takes a remainder by the number of these prefixes, so it needs at least
        // one for each of the two carriers.
        if (std::none_of(data.prefixes.begin(), data.prefixes.end(),
                         [&](const auto &p) { return p.second == type && p.first.size() == 3; }))
            problems << QStringLiteral("%1: no three-digit prefix for %2")
                            .arg(QDir::toNativeSeparators(carriersPath), carrierName(type));
    }
    return data;
}

// The longest matching prefix wins whatever the order of the list. With 134 for one carrier and
// 1349 for another, 1349123 goes to the second and 1348123 to the first.
int carrierByPrefix(const ReferenceData &data, const QString &number)
{
    int type = -1;
    qsizetype length = 0;
    for (const auto &[prefix, t] : data.prefixes) {
        if (prefix.size() > length && number.startsWith(prefix)) {
            type = t;
            length = prefix.size();
        }
    }
    return type;
}

std::vector<Section> sampleSections(const ReferenceData &data)
{
    constexpr int kPerCarrier = 3;
    // Indexed by carrier type, which works because Mobile is 0 and Unicom is 1.
    QStringList prefixes[2];
    for (const auto &[prefix, type] : data.prefixes)
        if ((type == Mobile || type == Unicom) && prefix.size() == 3)
            prefixes[type] << prefix;
    std::vector<Section> out;
    // Shared by both carriers, since writeReferenceData() refuses a section that occurs twice.
    QSet<QString> made;
    for (const City &city : data.cities) {
        for (int type : {Mobile, Unicom}) {
            for (int j = 0; j < kPerCarrier; ++j) {
                // Multiplying by 7919 (prime to 10000) spreads the keys over the
                // four digits without two keys of a carrier meeting while keys
                // stay below 10000; the carriers' prefixes never meet anyway.
                const qint64 key = city.id * kPerCarrier + j;
                // City 101 with j = 0 has the key 303. 303 * 7919 + 1009 is 2400466, so Mobile
                // gets 466, written as 0466, and Unicom, 5003 further on, gets 5469.
                qint64 digits = (key * 7919 + 1009 + type * 5003) % 10000;
                // The sections of one city take neighbouring prefixes, wrapping round at the end
                // of the list. With ten prefixes, city 101 starts at 707 % 10 = 7 and goes on to 8
                // and 9.
                const QString &prefix = prefixes[type][(city.id * 7 + j) % prefixes[type].size()];
                QString head = prefix + QStringLiteral("%1").arg(digits, 4, 10, QLatin1Char('0'));
                // A section under a four-digit prefix of another carrier (1349)
                // moves to another thousand.
                for (int tries = 0; tries < 10 && (carrierByPrefix(data, head) != type || made.contains(head)); ++tries) {
                    // Adding 1000 changes just the fourth digit of the section, the one that a
                    // four-digit prefix adds to a three-digit one. Ten steps go through every
                    // value of that digit, so more tries would only repeat.
                    digits = (digits + 1000) % 10000;
                    head = prefix + QStringLiteral("%1").arg(digits, 4, 10, QLatin1Char('0'));
                }
                made.insert(head);
                out.push_back({head, city.id, type});
            }
        }
    }
    return out;
}

// Each line passes its checks in turn and is dropped at the first that fails, with one problem
// recorded. Lines that pass are returned in file order.
std::vector<Section> readSectionList(const QString &file, const ReferenceData &data, QStringList &problems)
{
    Reader reader(file, problems);
    CityIndex cities(data.cities);

    std::vector<Section> out;
    QHash<QString, int> seenOn; // section -> line
    bool first = true;
    for (const Line &line : reader.lines(true)) {
        // A header is recognised only in the first line that the reader returns. It is tested
        // before the field count, so it may have any number of columns.
        const bool header = first && !line.fields.isEmpty()
            && QStringList{QStringLiteral("section"), QStringLiteral("mob_head"), QStringLiteral("号段")}.contains(
                line.fields[0], Qt::CaseInsensitive);
        first = false;
        if (header || !reader.fieldCount(line, 3))
            continue;
        const QString &head = line.fields[0];
        if (head.size() != 7 || !Reader::isDigits(head) || !head.startsWith(u'1')) {
            reader.problem(line.number, QStringLiteral("section \"%1\" is not seven digits starting with 1").arg(head));
            continue;
        }
        const auto city = cities.find(line.fields[1]);
        // The lookup returns either the ID or the text of the fault. Once this branch is passed,
        // the ID can be taken out below.
        if (const QString *why = std::get_if<QString>(&city)) {
            reader.problem(line.number, *why);
            continue;
        }
        const auto type = carrierOf(line.fields[2], true);
        if (!type) {
            reader.problem(line.number, QStringLiteral("carrier \"%1\" is not 0, 1, 移动 or 联通").arg(line.fields[2]));
            continue;
        }
        // A section under no known prefix gives -1 and is accepted with the carrier the list
        // names. Only a known prefix of a different carrier refuses the line.
        const int known = carrierByPrefix(data, head);
        if (known >= 0 && known != *type) {
            reader.problem(line.number, QStringLiteral("section %1 is given to %2, but its prefix belongs to %3")
                                            .arg(head, carrierName(*type), carrierName(known)));
            continue;
        }
        // The first accepted line for a section stands and later ones are refused, even if they
        // agree with it.
        if (const auto seen = seenOn.constFind(head); seen != seenOn.cend()) {
            reader.problem(line.number, QStringLiteral("section %1 already appears on line %2").arg(head).arg(*seen));
            continue;
        }
        seenOn.insert(head, line.number);
        out.push_back({head, std::get<qint64>(city), *type});
    }
    // The list may already hold faults from earlier loading. An empty result is reported on its
    // own only when nothing else has been.
    if (out.empty() && problems.isEmpty())
        problems << QStringLiteral("%1: no sections").arg(QDir::toNativeSeparators(file));
    return out;
}

// The commit is reached only after every row has been inserted; an exception on the way skips it.
void writeReferenceData(Connection &conn, const ReferenceData &data)
{
    Transaction t(conn, Transaction::Deferred);
    {
        Statement province = conn.prepare(QStringLiteral("INSERT INTO province (ID, provName) VALUES (?, ?)"));
        for (const Province &p : data.provinces) {
            province.bind(1, p.id).bind(2, p.name).run();
            // The statement is prepared once per table and must be reset before it can be bound
            // and run for the next row.
            province.reset();
        }
        Statement city = conn.prepare(QStringLiteral("INSERT INTO city (ID, provid, CityName) VALUES (?, ?, ?)"));
        for (const City &c : data.cities) {
            city.bind(1, c.id).bind(2, c.provinceId).bind(3, c.name).run();
            city.reset();
        }
        Statement prefix = conn.prepare(QStringLiteral("INSERT INTO CarrierPrefix (prefix, mob_type) VALUES (?, ?)"));
        for (const auto &[head, type] : data.prefixes) {
            prefix.bind(1, head).bind(2, qint64(type)).run();
            prefix.reset();
        }
        // The sections are put into data by the caller, so they are checked for duplicates here
        // again. A repeated one throws and ends the whole write, naming the section.
        QSet<QString> heads;
        Statement section = conn.prepare(QStringLiteral("INSERT INTO SectionNum (mob_head, CityId, mob_type) VALUES (?, ?, ?)"));
        for (const Section &s : data.sections) {
            if (heads.contains(s.head))
                throw DbError(QStringLiteral("section %1 appears twice").arg(s.head));
            heads.insert(s.head);
            section.bind(1, s.head).bind(2, s.cityId).bind(3, qint64(s.type)).run();
            section.reset();
        }
    }
    // The inner block has ended by now, so the four statements are destroyed before the commit.
    t.commit();
}

} // namespace qunfa::mkinfodb
