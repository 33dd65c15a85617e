#pragma once

// DownVdItem: one row of a download group: the cover of a queued recording
// fragment, its start time and duration, and a page with its state and the
// button that belongs to it ("取消下载" while waiting or downloading,
// "重新下载" after a failure). It fetches its own cover and reports the
// user's clicks; the group moves its state. GUI thread.
//
// The row keeps all it knows (recording, state, cover, texts) in its own
// members; its child widgets are made only when the group puts the row on
// screen (ensureUi), so a group of hundreds of recordings costs little; a
// row of a group asks for its cover then too.

#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class QDomElement;
class QNetworkReply;

namespace Ui {
class DownVdItem;
}

class DownVdItem : public QWidget
{
    Q_OBJECT
public:
    // UiWhenShown: the child widgets wait for ensureUi (the group's records).
    enum UiWhen { UiNow, UiWhenShown };
    explicit DownVdItem(QWidget* parent = nullptr, UiWhen when = UiNow);
    ~DownVdItem() override;

    // strPxmPath: a saved cover file (empty for a new row).
    void InitInfo(CAMERA_INFORMATION tCamInf, TCamVidInf tVdInf, int nStat, QString strPxmPath);
    void setCurStat(int nStat);
    int getCurStat() const;
    TCamVidInf getVdInf(int nStat);
    void setVdBkImg(QPixmap pixmap);
    void setCldSvPath(QString strPath);
    // Makes the row's child widgets from what the row holds (once).
    void ensureUi();
    bool hasUi() const { return m_pUi != nullptr; }

    // The file of unfinished downloads: one recording's attributes and its
    // cover (written once per recording).
    void saveDwnUnsuc(QDomElement& vdElem, QString strFolder);
    // The name of the cover file of a recording inside the state folder.
    static QString coverFileName(const CAMERA_INFORMATION& tCamInf, qint64 nId);

    // What the group, the file and tests read.
    TCamVidInf vdInf() const { return m_tVdInf; }
    CAMERA_INFORMATION camera() const { return m_tCamInf; }
    bool hasCover() const { return !m_pxmCover.isNull(); }
    QPixmap cover() const { return m_pxmCover; }
    QString startText() const;
    QString durationText() const { return m_strDuration; }
    int shownPage() const;

signals:
    void sigCancelDown(TCamVidInf tCamVdInf, int nState);
    void sigRedown(TCamVidInf tCamVdInf);
    void sigDownSucOrFail(TCamVidInf tCamVdInf, int nSucOrFail = 0);

public slots:
    void slot_caclClked();
    void slot_redownClked();
    void slot_replyPicFinished(QNetworkReply* pReply);

private:
    void requestCover();
    void applyStat(int nStat);

    void showPage();

    Ui::DownVdItem* m_pUi = nullptr;
    int m_nCurStat = 0;
    int m_nPage = 1; // the state page shown: waiting 0, downloading 1, failed 2
    mutable QString m_strStart; // made on first use
    QString m_strDuration;
    bool m_bDefaultCover = false;
    bool m_bCoverWanted = false;
    QString m_strVerifyCode;
    const QString m_strReqKind = QStringLiteral("GetPicContent");
    QString m_strCldSvPath;
    CAMERA_INFORMATION m_tCamInf;
    TCamVidInf m_tVdInf;
    QPixmap m_pxmCover;
    QString m_strSavedCover; // the cover file written for this row; empty until then
    int m_nRedirects = 0;
};
