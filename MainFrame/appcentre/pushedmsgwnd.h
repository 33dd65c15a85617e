#pragma once

// CPushedMsgWnd: the card in the bottom-right corner of the screen that shows
// a pushed alarm: its picture, alarm type, device name and time. The owner
// places it and calls SetMsgInfo for every alarm (which shows it) and
// HideMsgSlot when its display time is over. A plain picture comes through
// the launcher's REST client; an encrypted one is fetched and decrypted by
// the cloud-video SDK in a job on the card's own thread (CAlarmPicJob).
// Either is decoded at the picture label's size off the GUI thread, and the
// card keeps only that (CSizedPictureDecoder). Only the newest alarm is
// shown: results for an alarm no longer on the card are dropped, an
// encrypted alarm that arrives while a job runs starts when that job ends,
// closing or pressing the card voids the running job. A press reports the
// alarm (sigMsgPressed). The card is dismissed by hiding it, so that it
// neither shows nor takes clicks. It is a window of its own that stays on
// top: minimising the main window leaves it shown, and it shows while the
// main window is minimised (a group of its own while no window of the
// program of its own is shown, so that no window manager minimises it along;
// where one did, it goes on as a window of its own). stopPictureThread (the
// owner's quit, and the card's end) never waits for a running job: the job
// may be inside the SDK's picture call for as long as a slow link takes, so
// its thread is handed to CThreadKeeper to end on its own. GUI thread only,
// apart from the job.

#include "alarmpicjob.h"
#include "appcentrerecords.h"

#include <QDialog>
#include <QImage>

class QThread;

namespace Ui {
class PushedMsgWnd;
}

class CPushedMsgWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CPushedMsgWnd(QWidget *parent = nullptr);
    ~CPushedMsgWnd() override;

    void SetMsgInfo(AlarmInfo msgInfo);
    AlarmInfo msgInfo() const { return m_msgInfo; }
    // Voids a running job and hands the thread over to end by itself (quit
    // and logout); no picture comes afterwards.
    void stopPictureThread();
    bool isJobRunning() const { return m_nRunningTicket != 0; }
    // The name under which a plain alarm's picture is requested.
    static QString pictureName(qint64 alarmId);

public slots:
    void HideMsgSlot();

signals:
    void sigAcesLosEff();   // declared for the owner; the card dismisses itself instead
    void sigMsgPressed(qlonglong id, int companyId);
    void sigSetMsgTm(int nSttOrStp);
    void sigPicRun(quint64 ticket, const CAlarmPicJob::Input &input);

private slots:
    void OnMsgPressBtnClicked();
    void OnCloseBtnClicked();
    void OnGetAlarmPicSlot(QPixmap pixmap, QString picName);
    void OnUpdatePicSlot(quint64 ticket, qint64 alarmId, void *puf, int len);
    void OnJobDismiss(quint64 ticket, qint64 alarmId);
    void OnJobDone(quint64 ticket);

protected:
    void changeEvent(QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void belongToTheProgram();
    // Names the program's window group as the card's, or the card's own.
    void joinGroup(bool ownGroup);
    void showOnItsOwn();
    void startJob(const AlarmInfo &alarm);
    // The picture label's size in device pixels: what a picture is decoded at.
    QSize pictureSize() const;
    void showDecrypted(quint64 ticket, qint64 alarmId, const QImage &image);
    void voidRunningJob();
    bool wanted(quint64 ticket, qint64 alarmId) const;

    Ui::PushedMsgWnd *ui;
    AlarmInfo m_msgInfo;
    QThread *m_pThread = nullptr;       // null once handed over
    CAlarmPicJob *m_pJob = nullptr;     // lives on m_pThread; deleted when it ends
    quint64 m_nLastTicket = 0;
    quint64 m_nRunningTicket = 0;       // 0: no job runs
    quint64 m_nVoidedUpTo = 0;          // results of tickets up to this one are dropped
    bool m_bPending = false;            // an encrypted alarm waits for the running job
    quint32 m_programLeader = 0;        // the program's window group (X), once read
    AlarmInfo m_pending;
};
