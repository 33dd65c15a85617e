#pragma once

// CMsgBox: the small confirmation box of the modules: icon, one line of text,
// OK (and Cancel). It reports the button that closed it together with an id
// the owner attached, so one box can serve several questions. The owner builds
// it once, moves and shows it itself, and reuses it: a click only hides it.
// It is a child of its parent and freed with it. GUI thread only.

#include <QDialog>

namespace Ui {
class MsgBox;
}

class CMsgBox : public QDialog
{
    Q_OBJECT
public:
    // nBtnType: 0 OK (labelled strOkText) and Cancel; 1 OK alone, labelled
    // "确定", in Cancel's place; other values keep the form's buttons.
    // nIconType: 0 and 1 the hint icon, 2 the error icon, others the form's.
    CMsgBox(QWidget* parent, int nBtnType, int nIconType, QString strText, QString strOkText);
    ~CMsgBox() override;

    void SetId(int id);
    void SetText(QString strText);

signals:
    // After the box hid itself: nOper 1 close button, 2 OK, 3 Cancel.
    void sigClsMsgBx(int nOper, int id);

public slots:
    void OnCloseBtnClicked();
    void OnOkBtnClicked();
    void OnCancelBtnClicked();

private:
    void closeWith(int nOper);

    Ui::MsgBox* m_pUi;
    int m_nId = 0;
};
