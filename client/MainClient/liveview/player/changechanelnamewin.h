#pragma once

// ChangeChanelNameWin: the frameless dialog in which the user gives one
// camera channel a new name. It edits and checks the name and hands it back
// through ChanelName; the live-view module sends the request and shows the
// result in the dialog's tip. The module keeps one (a child of the module).
// GUI thread only.

#include "hintwnd.h"
#include "resourcerecords.h"

#include <QPointer>
#include <QWidget>

namespace Ui {
class ChangeChanelNameWin;
}

class ChangeChanelNameWin : public QWidget
{
    Q_OBJECT
public:
    explicit ChangeChanelNameWin(QWidget* parent);
    ~ChangeChanelNameWin() override;

    void setCameraInfo(camera_information camInfo);
    // The dialog is open from the user's point of view.
    void setShowFlag(bool bShow);
    bool showFlag() const { return m_bShowFlag; }
    // The result tip; the module re-parents it into its own window and uses it
    // for every outcome. Deleted with the dialog unless something else did.
    HintWnd* getSucTipWnd() const { return m_pSucTipWnd; }

signals:
    void ChanelName(QString info, camera_information caminfo);

public slots:
    void slot_changeWorkPageShowFunc();
    void slot_changeWorkPageHideFunc();
    void slot_confirmBtn_cliecked();
    void slot_lineeditChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter confirms (as the confirm button, when enabled), Esc closes.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetHintLook(bool bError);

    Ui::ChangeChanelNameWin* m_pUi;
    camera_information m_camInfo;
    QPointer<HintWnd> m_pSucTipWnd;
    bool m_bShowFlag = false;
    bool m_bTrust = false;
};
