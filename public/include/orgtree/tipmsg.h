#pragma once

// CTipMsg: a self-closing toast inside the live-view widget with a result
// (snapshot taken, recording saved, or a failure text). After a snapshot or a
// recording it offers to open the folder the file went to; after a recording
// also the download page of the desktop player.
//
// The toast is a child of its owner and deletes itself when it closes: after
// 5000 ms, after its open button, or when the owner emits HideWndSignal() or
// WndSizeChangedSignal() (and MainWndPosChanged() when bClsOnMove). The owner
// must declare those three signals. The open button reads the folder from the
// module's settings file (g_pCfgPath). GUI thread only.

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace Ui {
class TipMsg;
}

class CTipMsg : public QWidget
{
    Q_OBJECT
public:
    // The desktop player's download page (setting Links/PlayerDownloadUrl,
    // https only); empty when none is set. The playback toast opens it too.
    static QUrl PlayerDownloadUrl();

    // nType: 0 the success icon, above 0 the error icon, below 0 the form's.
    // The caller moves the toast and shows it.
    CTipMsg(QWidget* parent, int nType, QString strText, bool bClsOnMove);
    ~CTipMsg() override;

    // Drop shadow, for toasts about the whole view.
    void SetShadow();
    // The play window (a CChildWndPlay, not owned) whose video area paints
    // again when the toast times out.
    void SetPlayWnd(QWidget* pPlayWnd);

public slots:
    void OnTimeOutSlot();
    void OnOpenBtnClicked();

private:
    Ui::TipMsg* m_pUi;
    QPointer<QWidget> m_pPlayWnd;
};
