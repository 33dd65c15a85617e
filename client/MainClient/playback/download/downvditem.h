#pragma once

// DownVdItem: one row of a download group: the cover of a queued recording
// fragment, its start time and duration, and a page with its state and the
// button that belongs to it ("取消下载" while waiting or downloading,
// "重新下载" after a failure). It reports the user's clicks; the group moves
// its state. A fragment restored from the file of unfinished downloads that
// had got part of its file carries a note after its duration, while it waits
// or downloads: it comes again from its beginning. GUI thread.
//
// What the row shows lies in a DownVdRec: its own (a row on its own fetches
// its cover itself), or one of a group's records, which outlive the row: a
// group keeps a few rows for the part of its list on screen and moves them
// from record to record as the list scrolls (showRecord).

#include "downvdrec.h"
#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class QDomElement;
class QLabel;

namespace Ui {
class DownVdItem;
}

class DownVdItem : public QWidget
{
    Q_OBJECT
public:
    explicit DownVdItem(QWidget* parent = nullptr);
    ~DownVdItem() override;

    // strPxmPath: a saved cover file (empty for a new row).
    void InitInfo(CAMERA_INFORMATION tCamInf, TCamVidInf tVdInf, int nStat, QString strPxmPath);
    void setCurStat(int nStat);
    int getCurStat() const;
    TCamVidInf getVdInf(int nStat);
    void setVdBkImg(QPixmap pixmap);
    void setCldSvPath(QString strPath);

    // Shows a group's record (which the group keeps and changes through this
    // row while it shows it); null: the row's own record again.
    void showRecord(DownVdRec* pRec, const CAMERA_INFORMATION& tCamInf);
    DownVdRec* record() const { return m_pRec; }
    // Shows the record's state page and cover as they are now.
    void refresh();

    // The file of unfinished downloads: one recording's attributes and its
    // cover (written once per recording).
    void saveDwnUnsuc(QDomElement& vdElem, QString strFolder);

    // What the group, the file and tests read.
    TCamVidInf vdInf() const { return m_pRec->vdInf(); }
    CAMERA_INFORMATION camera() const { return m_tCamInf; }
    bool hasCover() const { return m_pRec->hasCover(); }
    QPixmap cover() const { return m_pRec->cover(); }
    QString startText() const { return m_pRec->startText(); }
    QString durationText() const { return m_pRec->durationText(); }
    int shownPage() const { return m_pRec->shownPage(); }
    bool showsStartsAgain() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sigCancelDown(TCamVidInf tCamVdInf, int nState);
    void sigRedown(TCamVidInf tCamVdInf);
    void sigDownSucOrFail(TCamVidInf tCamVdInf, int nSucOrFail = 0);

public slots:
    void slot_caclClked();
    void slot_redownClked();

private:
    void showTexts();
    // The state page, and the note of a fragment that starts again.
    void showPage();
    void placeNote();
    void showCover();

    Ui::DownVdItem* m_pUi = nullptr;
    DownVdRec m_ownRec;
    DownVdRec* m_pRec = &m_ownRec;
    QLabel* m_pAgainNote = nullptr;
    QString m_strCldSvPath;
    CAMERA_INFORMATION m_tCamInf;
};
