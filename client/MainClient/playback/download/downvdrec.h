#pragma once

// DownVdRec: what a download group keeps of one queued recording fragment:
// the fragment, its state and the state page its row shows, its start and
// duration texts and its cover. Plain data, no QObject: a group holds one per
// fragment (hundreds at once), and only the rows on screen have a DownVdItem
// widget showing one. A standalone DownVdItem keeps one of its own.

#include "dwnunsucsnapshot.h"
#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QDomElement;
class QNetworkReply;
class QObject;
class QUrl;

class DownVdRec
{
public:
    // The state pages of a row.
    enum Page { WaitPage = 0, IngPage = 1, FailPage = 2 };

    // strPxmPath: a saved cover file (empty for a new fragment). A fragment
    // without a picture wants its cover fetched when its row first shows,
    // from the network or from its saved file (read only inside the state
    // folder).
    void init(const TCamVidInf& tVdInf, int nStat, const QString& strPxmPath);
    // The state; the page follows 1 (downloading), 2 (failed) and 4
    // (waiting), other states keep the page shown.
    void setCurStat(int nStat);
    // -1 for a fragment with a negative id, whatever its state.
    int getCurStat() const;
    int page() const { return m_nPage; }
    // The state of the page shown: 4 waiting, 1 downloading, 2 failed.
    int shownPage() const;

    const TCamVidInf& vdInf() const { return m_tVdInf; }
    // "hh:mm:ss" local time, made on first use: each local-time conversion
    // reads the time zone again, hundreds of them add up.
    QString startText() const;
    QString durationText() const { return m_strDuration; }
    bool hasCover() const { return !m_pxmCover.isNull(); }
    QPixmap cover() const { return m_pxmCover; }
    void setCover(const QPixmap& pixmap) { m_pxmCover = pixmap; }
    // No picture could be read: the row shows the default one.
    bool defaultCover() const { return m_bDefaultCover; }
    // True the first time only, when the cover is still to be fetched.
    bool takeCoverWanted();
    // A fragment restored from the file of unfinished downloads whose
    // download had got part of the fragment: it is fetched again from its
    // beginning (the service sends a fragment whole), and its row says so.
    void setStartsAgain(bool bAgain) { m_bStartsAgain = bAgain; }
    bool startsAgain() const { return m_bStartsAgain; }
    // Whether the row shows that note now: while waiting or downloading.
    bool showsStartsAgain() const { return m_bStartsAgain && m_nPage != FailPage; }

    // The cover's address, with the camera's code looked up now; the saved
    // cover file's while it is not read yet.
    QUrl coverUrl(const CAMERA_INFORMATION& tCamInf) const;
    // Fetches the picture at url through the shared cover manager (redirects
    // followed by its rules), or reads the local file url names, and decodes
    // it at the rows' cover size off the GUI thread; done gets it unless
    // owner went first. The replies belong to owner.
    static void fetchCover(const QUrl& url, QObject* owner, std::function<void(const QPixmap&)> done);
    // The size a row shows a cover at, in device pixels.
    static QSize coverSize();

    // The file of unfinished downloads: the fragment as a plain record, with
    // its cover as an image until one snapshot took it (the cover file is
    // written once per fragment, by whoever builds the document).
    DwnUnsucSnapshot::Recording snapshot(const CAMERA_INFORMATION& tCamInf, const QString& strFolder);
    // The same written at once: the fragment's attributes and its cover.
    void saveDwnUnsuc(QDomElement& vdElem, const CAMERA_INFORMATION& tCamInf, const QString& strFolder);
    // The name of the cover file of a fragment inside the state folder.
    static QString coverFileName(const CAMERA_INFORMATION& tCamInf, qint64 nId);
    // The picture a row shows without a cover.
    static QString defaultCoverPath();

private:
    static void followCover(QNetworkReply* pReply, QObject* owner, std::function<void(const QPixmap&)> done);

    TCamVidInf m_tVdInf;
    int m_nCurStat = 0;
    int m_nPage = IngPage;
    mutable QString m_strStart;
    QString m_strDuration;
    QPixmap m_pxmCover;
    QString m_strSavedCover; // the cover file written for this fragment; empty until then
    QString m_strCoverFile;  // the restored cover file, read when the row first shows
    bool m_bDefaultCover = false;
    bool m_bCoverWanted = false;
    bool m_bStartsAgain = false;
};
