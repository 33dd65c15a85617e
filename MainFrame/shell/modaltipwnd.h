#pragma once

// CModalTipWnd: the launcher's modal question and notice dialog. Run it with
// exec(): 1 after "确定", 0 after "取消", the close button or any other
// close; it deletes itself when closed. It does not place itself.
// GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class ModalTipWnd;
}

class CModalTipWnd : public QDialog
{
    Q_OBJECT
public:
    // iconType: 0 and 1 hint, 2 error, 3 correct, else hint. hideCancel 1
    // shows "确定" alone. objName names the inner panel, and the dialog
    // objName + "Frm". Empty button texts keep the defaults.
    CModalTipWnd(QString text, int iconType, int hideCancel, QString objName, QWidget *parent,
                 QString okText = QString(), QString cancelText = QString());
    ~CModalTipWnd() override;

public slots:
    void OnOkBtnClicked();
    void OnCancelBtnClicked();
    void OnCloseBtnClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::ModalTipWnd *m_pUi;
};
