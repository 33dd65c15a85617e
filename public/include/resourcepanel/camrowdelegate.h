#pragma once

// CCamRowDelegate: the row sizes of a camera list view (cards or rows),
// given without reading the items. A list view asks the size of every row
// each time rows come or go; with thousands of cameras, reading each item
// (scattered over the heap) held the GUI thread for tens of milliseconds per
// page. The first cameraRows rows are cameras, all of one size but for one
// marked row (the picked row of the list view); rows after them (the loading
// and all-loaded rows) give their own size hint as before.
//
// The view keeps the delegate in step with its items: the camera rows before
// rows are inserted, the marked row before its item's size hint changes.
// GUI thread only.

#include <QSize>
#include <QStyledItemDelegate>

class CCamRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    CCamRowDelegate(const QSize &cameraSize, QObject *parent);

    void setCameraRows(int count) { m_nCameraRows = count; }
    int cameraRows() const { return m_nCameraRows; }
    // One camera row of another size; -1: none.
    void setMarkedRow(int row, const QSize &size);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const QSize m_cameraSize;
    int m_nCameraRows = 0;
    int m_nMarkedRow = -1;
    QSize m_markedSize;
};
