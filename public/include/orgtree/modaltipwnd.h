#pragma once

// CModalTipWnd: a centred, window-modal toast with an icon and a text. It
// deletes itself when it closes: 3000 ms after construction, or as soon as its
// parent emits HideWndSignal(), MainWndPosChanged() or WndSizeChangedSignal()
// (connected by name; a parent without them only loses that early close).
// The caller shows it and may move it afterwards. GUI thread only.

#include <QDialog>

namespace Ui {
class ModTipWnd;
}

class CModalTipWnd : public QDialog
{
    Q_OBJECT
public:
    // nIconType: 0 correct, 1 error, 2 hint; any other value shows no icon.
    CModalTipWnd(QWidget* parent, int nIconType, QString strText);
    ~CModalTipWnd() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::ModTipWnd* m_pUi;
};
