/*
 * Fills a fixed-size list with five rows from one of two tables and turns a click into the code of
 * the row, which travels in the item's Qt::UserRole data.
 */
#include "speedctlwnd.h"

namespace {

const int kRows = 5;
// Row of x1 in both tables. The tables must keep it there, since the normal speed is selected by
// this index and not by its label or code.
const int kNormalRow = 4;

struct Entry
{
    const char* label;
    int code;
};

const Entry kDeviceEntries[kRows] = {{"x16", 8}, {"x8", 6}, {"x4", 4}, {"x2", 2}, {"x1", 1}};
const Entry kCloudEntries[kRows] = {{"x32", 10}, {"x16", 8}, {"x8", 6}, {"x4", 4}, {"x1", 1}};

} // namespace

speedCtlWnd::speedCtlWnd(QWidget* parent)
    : QListWidget(parent)
{
    setFixedSize(45, 150);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral(
        "QListWidget{background:rgba(0,0,0,0.5);border-radius:4px;border:none;outline:none;}"
        "QListWidget::item{height:30px;border:none;border-radius:4px;font-family:MicrosoftYaHei;font-size:12px;"
        "color:#FFFFFF;letter-spacing:0.12px;}"
        "QListWidget::item:hover{color:#FFFF00;}"
        "QListWidget::item:selected{color:#FF8C00;background:transparent;}"));
    connect(this, &QListWidget::itemClicked, this, &speedCtlWnd::onItemClicked);
}

void speedCtlWnd::setLocOrCld(int source)
{
    if (source == m_nSource)
        return;
    m_nSource = source;
    clear();
    const Entry* entries = source == 1 ? kDeviceEntries : kCloudEntries;
    for (int row = 0; row < kRows; ++row) {
        auto* item = new QListWidgetItem(QString::fromLatin1(entries[row].label));
        item->setTextAlignment(Qt::AlignCenter);
        // Five rows of 30 fill the fixed height of 150, so nothing has to scroll.
        item->setSizeHint(QSize(45, 30));
        item->setData(Qt::UserRole, entries[row].code);
        insertItem(row, item);
    }
    // Only itemClicked is connected to the emitting slot, so selecting a row from code reports no
    // speed.
    setCurrentRow(kNormalRow);
}

void speedCtlWnd::resetScale()
{
    setCurrentRow(kNormalRow);
    emit signalScaleChanged(1);
}

void speedCtlWnd::onItemClicked(QListWidgetItem* item)
{
    if (item)
        emit signalScaleChanged(item->data(Qt::UserRole).toInt());
}
