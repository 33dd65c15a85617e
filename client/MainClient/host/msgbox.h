#pragma once

// CMsgBox: the host program's own modal message box: an icon, a text, a close
// button and OK (and Cancel). It stays centred on the host window while the
// launcher moves and shrinks to nothing while the launcher shows another tab,
// following the parent's sigMainFrmMove and sigChgTab(int) signals. The
// caller makes it on the heap and runs exec(); every button, and Esc, ends it
// and schedules its deletion. GUI thread only.

#include <QDialog>
#include <QSize>

namespace Ui {
class MsgBox;
}

class CMsgBox : public QDialog
{
    Q_OBJECT
public:
    // nBtnType: 1 OK alone, any other value OK and Cancel. nIconType: 0 and
    // 1 the hint icon, 2 the error icon, others keep the form's (hint).
    // parent: the host window (it must declare sigMainFrmMove() and
    // sigChgTab(int) to be followed); may be null.
    CMsgBox(QWidget* parent, int nBtnType, int nIconType, QString strText, bool bDeleteOnClose);
    ~CMsgBox() override;

public slots:
    void OnOkBtnClicked();
    void OnCancelBtnClicked();
    void OnCloseBtnClicked();
    // Centres the box on the parent window.
    void slot_mainFrmMov();
    // nShow 1: back at its saved size (when it was shrunk) and raised; other
    // values: saves its size and shrinks to 0 x 0 (still modal).
    void slot_chgTab(int nShow);
    // Esc rejects the box; like its buttons, that ends it for good.
    void reject() override;

private:
    Ui::MsgBox* m_pUi;
    QWidget* m_pParent;
    QSize m_szHidden {0, 0};
};
