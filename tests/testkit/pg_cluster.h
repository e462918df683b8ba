#pragma once
// A throwaway PostgreSQL cluster for the tests: initdb and pg_ctl of the
// installed PostgreSQL 15 in a temporary folder, listening on a free
// loopback port only, stopped and removed at the end. PostgreSQL refuses to
// run as root, so a root run starts it as the user nobody, who then owns the
// folder. Where PostgreSQL is not installed or will not start, running() is
// false and reason() says why (the tests skip with it).
#include <QString>
#include <QTemporaryDir>

namespace qunfa::test {

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    bool running() const { return m_running; }
    QString reason() const { return m_reason; }
    quint16 port() const { return m_port; }
    // A new, empty database; its URL (trust authentication on loopback).
    QString createDatabase(const QString &name);
    QString url(const QString &database) const;
    // Runs SQL through psql against a database; its standard output.
    QString psql(const QString &database, const QString &sql) const;

    static QString binDir();

private:
    bool run(const QStringList &command, QString *output = nullptr) const;
    QTemporaryDir m_dir;
    QString m_data;
    quint16 m_port = 0;
    bool m_running = false;
    bool m_asNobody = false;
    QString m_reason;
};

} // namespace qunfa::test
