#pragma once
// The grid's model over the list query's snapshot: the number, then the
// columns the list keeps beside it, read-only.
#include "storage/recipient_db.h"

#include <QAbstractTableModel>

namespace qunfa {

class RecipientModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecipientModel(ListQuery &query, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Follows the snapshot after it changed.
    void refresh(bool appended);

private:
    ListQuery &m_query;
    int m_rows = 0;
};

} // namespace qunfa
