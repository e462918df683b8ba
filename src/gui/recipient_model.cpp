#include "gui/recipient_model.h"

namespace qunfa {

RecipientModel::RecipientModel(ListQuery &query, QObject *parent) : QAbstractTableModel(parent), m_query(query) {}

int RecipientModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecipientModel::columnCount(const QModelIndex &parent) const
{
    // The number, then the columns the list keeps beside it.
    return parent.isValid() ? 0 : 1 + int(m_query.fieldNames().size());
}

QVariant RecipientModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || index.row() >= m_query.rowCount())
        return {};
    try {
        if (index.column() == 0)
            return m_query.mobile(index.row());
        return m_query.fields(index.row()).value(index.column() - 1);
    } catch (const DbError &) {
        // Painting cannot report it (a server that went away): the cells
        // stay empty and the next command on the list says why.
        return {};
    }
}

QVariant RecipientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        if (section == 0)
            return QStringLiteral("手机号码");
        if (section <= m_query.fieldNames().size())
            return m_query.fieldNames()[section - 1];
    }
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
