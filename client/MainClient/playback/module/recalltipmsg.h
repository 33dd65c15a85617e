#pragma once

// recall::CTipMsg: the playback module's short-lived notice, a white box with
// an icon and a message that the module window or a pane shows over itself
// after an operation ("抓图成功", a saved recording, a refusal). It closes
// itself after 3000 ms. After a snapshot it offers a button that opens the
// snapshot folder; after a saved recording one that opens the recording
// folder and a link to the download page of the desktop player.
//
// In a namespace of its own: the shared dialogs, linked into the same
// library, have a toast of the same name.
//
// The toast is a child of its parent, created with new and deleted when it
// closes. A toast on the module window (anything that declares the signals
// HideWndSignal() and WndSizeChangedSignal() and is a CRecallView) also
// closes when the module is hidden or resized. GUI thread only.

#include <QWidget>

namespace recall {

namespace Ui {
class TipMsg;
}

class CTipMsg : public QWidget
{
    Q_OBJECT
public:
    // nType: 0 the success icon, above 0 the error icon, below 0 the form's
    // icon; an empty text shows "操作无权限". The caller moves and shows it.
    CTipMsg(QWidget* parent, int nType, QString strText);
    ~CTipMsg() override;

private:
    void OpenFolder();
    void OpenPlayerPage();

    Ui::TipMsg* m_pUi;
};

} // namespace recall
