#pragma once

// PopMenu: a frameless pop-up with the entries "设置" and "删除" beside the
// more button of a tour plan row. It only reports which entry was clicked and
// hides itself when its window loses activation. GUI thread only; owned by
// its parent row.

#include <QDialog>

namespace Ui {
class PopMenu;
}

class PopMenu : public QDialog
{
    Q_OBJECT
public:
    explicit PopMenu(QWidget* parent);
    ~PopMenu() override;

    // type 0 with hideDel: only "设置" (98 x 88); type 0 without, or type 1:
    // both entries (98 x 112); other types change nothing.
    void setShowType(int type, bool hideDel);

signals:
    void sigClkPshBut(int nSetOrDel); // 1 settings, 2 delete

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void slot_setPshButClked();
    void slot_delPshButClked();

private:
    Ui::PopMenu* m_pUi;
};
