#pragma once

// CPushedMsgWnd: the alarm card in the corner of the screen (a plain stand-in
// of the application centre's). It shows an alarm's camera, type and time;
// a press on it hides it and reports the alarm. The picture is not fetched
// here, so there is no worker thread; stopPictureThread is kept for the
// owner's shutdown order. Hidden for real (not by opacity): an X server
// without a compositor draws transparent windows opaque. GUI thread only.

#include "appcentrerecords.h"

#include <QDialog>

class QLabel;

class CPushedMsgWnd : public QDialog
{
    Q_OBJECT
public:
    CPushedMsgWnd();

    void SetMsgInfo(AlarmInfo info);
    AlarmInfo msgInfo() const { return m_info; }
    void stopPictureThread() {}

public slots:
    void HideMsgSlot();

signals:
    void UpdatePicSignal(void *puf, int len);
    void sigAcesLosEff();
    void sigMsgPressed(qlonglong id, int companyId);
    void sigSetMsgTm(int nSttOrStp);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AlarmInfo m_info;
    QLabel *m_pTitle;
    QLabel *m_pText;
};
