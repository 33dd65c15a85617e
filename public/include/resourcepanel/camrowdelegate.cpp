/*
 * Answers row sizes from a camera count and one marked row, so a camera row's size is given
 * without asking the model.
 */
#include "camrowdelegate.h"

CCamRowDelegate::CCamRowDelegate(const QSize &cameraSize, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_cameraSize(cameraSize)
{
}

void CCamRowDelegate::setMarkedRow(int row, const QSize &size)
{
    m_nMarkedRow = row;
    m_markedSize = size;
}

QSize CCamRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    // A marked row beyond the camera rows has no effect.
    if (row >= 0 && row < m_nCameraRows)
        return row == m_nMarkedRow ? m_markedSize : m_cameraSize;
    return QStyledItemDelegate::sizeHint(option, index);
}
