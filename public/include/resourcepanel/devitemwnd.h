#pragma once

// CDevItemWnd: the camera card of the resource panel's card view (large) and
// table view (small): name, hosted mark, cover picture, offline overlay,
// cloud-storage state and the playing dot; in search results it marks the
// search key and offers the camera's organisation path or groups in a pop-up.
//
// Cover pictures: the card shows the channel's cover file (CCoverImgFile);
// an online camera without one gets a capture from the open platform, which
// the card stores in that file. The play engine's later updates arrive by the
// owner's signal UpdateCoverImgTmpSig(string, int) (declared with the "string"
// type name or as std::string). Files are read, pictures decoded, scaled and
// stored off the GUI thread (CCoverLoader): a cover shows a moment after
// SetCamInfo, and of several pictures on the way the last one asked for wins.
//
// GUI thread only. The list that shows the card owns it.

#include "coverimgfile.h"
#include "resourcerecords.h"

#include <QPixmap>
#include <QWidget>

namespace Ui {
class devItemWnd;
}
class QImage;
class QLabel;
class QNetworkReply;
class QNetworkRequest;

class CDevItemWnd : public QWidget
{
    Q_OBJECT

public:
    // coverSource: the object with the signal UpdateCoverImgTmpSig(string, int)
    // (the live-view module); null: the parent's top-level widget.
    explicit CDevItemWnd(QWidget *parent = nullptr, QObject *coverSource = nullptr);
    ~CDevItemWnd() override;

    void SetCamInfo(CAMERA_INFORMATION info);
    CAMERA_INFORMATION GetCamInfo() const;
    void SetRenameEnable(bool enable);
    // 1: the small card of the table view; 0 leaves the large card.
    void SetItemType(int type);
    // Search results: the key to mark and the position button with its pop-up.
    void SetSearchMode(QString key, bool on);
    // What the position pop-up shows: 1 the organisation path, 2 the groups.
    void SetPosType(int type);
    void SetHoverStyle(bool hover);

    // For the views and tests: whether a cover picture is shown, the pop-up text.
    bool hasCoverPicture() const;
    QString positionText() const;

signals:
    void sigAcesLosEff();
    void sigUpCldWndBk(camera_information tCam);
    void signalModifyChannelName(camera_information tCam);

public slots:
    void slotUpdateBigLstPlayingState(int camerId, bool bSert);

private slots:
    void ReplyPicFinished(QNetworkReply *reply);
    void OnGetCamOrgListSlot(QString result, int orgId);
    void UpdateCoverImgSlot(string devSerial, int channelNo);
    void UpdateCoverImgSlotStd(std::string devSerial, int channelNo);
    void SetCloudBtnStatus(int type);
    void SetPlayingState(bool bPlaying);
    void slot_getcamGrpInfRslt(QString result, QString strSerl = QString());
    void OnModifyChannelName();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Shows the cover file once read; captureIfMissing: ask for a capture when there is none.
    void requestCoverFile(bool captureIfMissing);
    void showPicture(const QImage &picture);
    void sendCaptureRequest();
    void sendPictureGet(const QUrl &url, int redirects);
    void startReply(QNetworkReply *reply, const QString &kind);
    void setPositionText(const QString &text);
    // The small card's name, elided with "…" to the room its label has.
    void fitSmallName();
    // Paints the picture label of a disabled card; false: the label paints itself.
    bool paintDisabledCover();

    Ui::devItemWnd *ui;
    CAMERA_INFORMATION m_pCamInfo;
    bool m_bSearch = false;
    QString m_strKey;
    QLabel *m_pPosLabel = nullptr;     // child of the frame, made by SetSearchMode
    QLabel *m_pOfflineLabel = nullptr; // child of the picture label
    int m_nOrgTimerId = -1;
    int m_nGrpTimerId = -1;
    bool m_bBigItem = true;
    int m_nPosType = 1;
    bool m_bRenameEnable = false;
    bool m_bCoverShown = false;
    QString m_strSmallName; // the whole name a small card shows
    quint64 m_nCoverRequest = 0; // the cover read or download last started
    QPixmap m_greyedCover;         // the cover as a disabled card shows it
    qint64 m_nGreyedKey = 0;       // the picture it was made of
};
