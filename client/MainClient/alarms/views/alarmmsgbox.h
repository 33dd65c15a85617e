#pragma once

// alertdesk::CMsgBox: the alarm module's window-modal message box. Button
// type 1 shows OK only, 0 OK and Cancel; icon 0/1 hint, 2 error. Every button
// hides the box and answers by sigClsMsgBx: 2 for OK, 1 for close or cancel.
// GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace alertdesk {

class CMsgBox : public QDialog
{
    Q_OBJECT
public:
    CMsgBox(QWidget* parent, int nBtnType, int nIconType, const QString& text);

    void SetMsgText(const QString& text);
    void SetMsgInfo(int nIconType, const QString& text);
    QString MsgText() const;
    int IconType() const { return m_nIcon; }

signals:
    void sigClsMsgBx(int nOper);

private:
    void Answer(int nOper);

    QLabel* m_pText = nullptr;
    QLabel* m_pIcon = nullptr;
    int m_nIcon = 0;
};

} // namespace alertdesk
