#pragma once

// CAlarmMsgWnd: one alarm message as a 296 x 100 card of the alarm list: its
// picture as a 101 x 57 thumbnail, the alarm type, time and device name, a
// red dot while unread and the batch-delete check box. The module makes one
// per message of a list page (the list's rows then own them) and keeps one
// hidden card as the mirror of the selected row.
//
// Every card loads its own picture: a plain picture with a GET on the
// library's shared picture manager (the picture limits of CCoverNetwork), an
// encrypted one as a job on the picture pool (CAlarmPicJob) with the typed
// code of its camera, or the code decrypted from the message's
// ipcValidateCode. It keeps the picture decoded at the thumbnail's size and
// the picture's file (kilobytes), never the whole picture. It also asks the platform once per selection whether its
// camera is trusted while that is unknown (nTrust -1).
//
// GUI thread only. Destroying a card never waits: a job still running for it
// drops its result.

#include "alarmviewsglobals.h"
#include "alarmrecords.h"
#include "alarmpicjob.h"

#include <QDialog>
#include <QNetworkRequest>
#include <QPixmap>

#include <string>

namespace Ui {
class AlarmWnd;
}
class QNetworkReply;

class ALARMVIEWS_EXPORT CAlarmMsgWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CAlarmMsgWnd(QWidget* parent = nullptr);
    ~CAlarmMsgWnd() override;

    // The message shown; the module writes its nTrust.
    ALARM_INFO_STRUCT m_tCurAlarmInfo;
    const ALARM_INFO_STRUCT& AlarmInfo() const { return m_tCurAlarmInfo; }

    void SetAlarmInfo(ALARM_INFO_STRUCT info);
    void SetRead();
    bool IsRead() const { return m_bRead; }
    void SetCheckBoxVisible(bool visible);
    bool IsCheckBoxVisible() const;
    // Sets the box and runs the check handling as a click does.
    void SetChecked(bool checked);
    bool IsChecked() const { return m_bChecked; }
    void SetWndSelected(bool selected);
    bool IsWndSelected() const { return m_bWndSelected; }
    quint64 GetMsgId() const { return m_tCurAlarmInfo.id; }
    // The thumbnail's picture; null while only a placeholder shows.
    QPixmap GetPixmap() const;
    void SetThumbnail(QPixmap pixmap);
    // The picture's file as it came (a JPEG or PNG), for the views that show
    // it larger and decode it themselves; empty while no picture is shown.
    QByteArray PictureFile() const { return m_file; }
    void SetPictureFile(QByteArray file) { m_file = std::move(file); }
    void SetImageDecodeOk();
    void CopyFrom(const CAlarmMsgWnd* src);

    bool HasFinishLoadImg() const { return m_bHasFinishLoadImg; }
    bool ImageDecodeSuccess() const { return m_bImageDecodeSuccess; }
    bool IsImageDecode() const { return m_bImageDecode; }
    bool bIfImgLoadFail() const { return m_bImgLoadFail; }
    bool bIfImgOverDue() const { return m_bImgOverDue; }
    bool IsLoading() const { return m_bLoading; }

    void LoadThumbnail();
    void DecodeImgWithCode(std::string code);
    void GetCamInfo();
    void ParseCamInfo(const QByteArray& data);

    // The style sheet of the thumbnail (its placeholder) and the code kept
    // for the next decryption (tests).
    QString ThumbnailStyle() const;
    std::string Code() const { return m_strCode; }
    // Stall time of plain picture downloads (tests shorten it).
    static void SetPictureStallMs(int ms);
    // The module's session values, for cards made outside a module (tests,
    // the benchmark); the module sets them from its construction string.
    static void UseSession(const std::string& serverUrl, const std::string& token, const std::string& accessToken,
                           const std::string& trustAccessToken, const std::string& aesKey);

    // The result of this card's picture job (GUI thread).
    void OnPicJobDone(quint64 generation, const AlarmPicOutcome& outcome);

signals:
    void sigRefeshUpdateMainMaxInfo();
    void sigAcesLosEff();
    void sigMsgToDelete(int nIfOverNum);
    void sigMsgPicUpdate(qulonglong id, int bSuc);
    void sigCamInfoUpdate(QString strDevserial, int nChannelNo, int nTrust);
    // Every picture load ends with this, whatever its outcome.
    void sigPicLoadEnd();

private slots:
    void OnCheckBoxClicked();

private:
    void ReplyPicFinished(QNetworkReply* reply, quint64 generation);
    void SendPictureGet(const QUrl& url, int redirects, quint64 generation);
    void StartJob();
    // thumbnail: the picture decoded at ThumbSize; file: the picture's file
    void ShowPicture(const QImage& thumbnail, const QByteArray& file);
    QSize ThumbSize() const;
    void SetLook(const char* style);
    void PlainFailed(bool overdue);
    void PlainDecoded(const QImage& thumbnail, const QByteArray& file);
    void LoadEnded();
    void EmitIfSelected(int bSuc);

    Ui::AlarmWnd* ui;
    std::string m_strCode;
    std::string m_strAesKey;
    std::string m_strAccessToken;
    bool m_bRead = false;
    bool m_bChecked = false;
    bool m_bImageDecode = false;
    bool m_bHasFinishLoadImg = false;
    bool m_bImageDecodeSuccess = false;
    bool m_bImgOverDue = false;
    bool m_bImgLoadFail = false;
    bool m_bReloadAfterFail = false;
    bool m_bWndSelected = false;
    bool m_bLoading = false;     // a plain download or a job runs
    bool m_bJobRunning = false;
    quint64 m_nLoadGen = 0;      // results of older loads are dropped
    QPixmap m_pixmap; // the thumbnail only
    QByteArray m_file;
};
