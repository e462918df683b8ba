#pragma once
// Messages the operator keeps by name (保存为模板 / 选择模板), in info.db
// beside the list, so that they share its key and its transactions with the
// window and qunfa-cli on the same home. Every statement on the table
// saved_templates is here.
#include "core/text.h"

#include <QList>
#include <QString>
#include <optional>

namespace qunfa {

class Connection;

struct SavedTemplate {
    QString name;
    QString body;  // the editor's text, placeholders {列名} as typed
    QString saved; // local time of the last save, ISO 8601
};

class SavedTemplates {
public:
    // Longest name kept, in characters.
    static constexpr qsizetype kMaxName = 40;

    explicit SavedTemplates(Connection &conn) : m_conn(conn) {}

    // Every template, by name.
    QList<SavedTemplate> all();
    // Names compare without Latin case.
    std::optional<SavedTemplate> find(const QString &name);

    enum class Saved { Added, Replaced, Exists };
    // Keeps body under the name (trimmed). An existing one is replaced only
    // when `replace`; otherwise nothing changes and Exists comes back.
    // Refuses (Error) a name or body that nameProblem/bodyProblem names.
    Saved save(const QString &name, const QString &body, bool replace);
    // Whether there was one to remove.
    bool remove(const QString &name);

    // Why a name cannot be kept (empty text: it can): blank, too long, or
    // holding a line break or another control character.
    static Text nameProblem(const QString &name);
    static Text bodyProblem(const QString &body);
    // Asked before a save over an existing template.
    static Text replaceQuestion(const QString &name);
    static Text notFound(const QString &name);

private:
    Connection &m_conn;
};

} // namespace qunfa
