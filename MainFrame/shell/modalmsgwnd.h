#pragma once

// CModalMsgWnd: the sign-in notice dialog (title "登录提示", one button; the
// text may be rich text). exec() gives 1 after the button, 0 after the close
// button or any other close; it deletes itself when closed. GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class ModalMsgWnd;
}

class CModalMsgWnd : public QDialog
{
    Q_OBJECT
public:
    CModalMsgWnd(QString text, QString objName, QWidget *parent, QString okText = QString());
    ~CModalMsgWnd() override;

public slots:
    void OnOkBtnClicked();
    void OnCloseBtnClicked();

private:
    Ui::ModalMsgWnd *m_pUi;
};
