#pragma once

// alertdesk::CMsgBox: the alarm module's small confirmation and notice box:
// an icon, a text, OK with or without Cancel, and a close button. Button type
// 1 shows OK only, any other value OK and Cancel; icon 0/1 hint, 2 error. Each
// button hides the box, then answers by sigClsMsgBx: 2 for OK, 1 for close or
// Cancel. The owner centres it, shows it with show() and reuses it. The
// library's own box, apart from the organisation tree's. GUI thread only.

#include <QDialog>

namespace alertdesk {

namespace Ui {
class MsgBox;
}

class CMsgBox : public QDialog
{
    Q_OBJECT
public:
    CMsgBox(QWidget* parent, int nBtnType, int nIconType, QString text);
    ~CMsgBox() override;

    // Icon (0, 1 hint; 2 error; any other keeps the icon) and text.
    void SetMsgInfo(int nIconType, QString text);
    void SetMsgText(QString text);

signals:
    void sigClsMsgBx(int nOper);

public slots:
    void OnCloseBtnClicked();
    void OnOkBtnClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Ui::MsgBox* ui;
};

} // namespace alertdesk
