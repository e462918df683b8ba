#include "gui/recipient_model.h"

namespace qunfa {

RecipientModel::RecipientModel(ListQuery &query, QObject *parent) : QAbstractTableModel(parent), m_query(query) {}

int RecipientModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecipientModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant RecipientModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || index.row() >= m_query.rowCount())
        return {};
    return m_query.mobile(index.row());
}

QVariant RecipientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return QStringLiteral("手机号码");
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecipientModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void RecipientModel::refresh(bool appended)
{
    const int rows = int(qMin<qsizetype>(m_query.rowCount(), INT_MAX));
    if (appended && rows > m_rows) {
        // Rows appended at the end: the view keeps its scroll position.
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

} // namespace qunfa
