#pragma once

// CldDownWnd: the recording download dialog of the playback module, in its
// least form: it lists the cameras now in playback with their default
// download start, keeps the download folder, shows the queue button and
// reports the user's requests (open the folder, open the settings page,
// close). Downloading itself and the file of unfinished downloads belong to
// the cloud download subsystem; until it is here the queue stays empty and
// no such file is read or written.
//
// GUI thread only. The module creates one, hidden, and shows it from its
// control bar.

#include "resourcerecords.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

class CldDownWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CldDownWnd(QWidget* parent);

    // layout "1x1" uses the one-camera page, "2x2" the four-camera page;
    // without cameras the notice shows instead.
    void setPlyingCamInf(QString layout, QMap<int, CAMERA_INFORMATION> cameras, QMap<int, QString> startTimes);
    void setCldSvPath(QString path);
    void readDwnUnsucCld(QString serverLabel, int userId, int companyId);
    void saveDwnUnsuc(QString serverLabel, int userId, int companyId);
    void upCamBkImg(CAMERA_INFORMATION camera);
    void moveToastWnd();
    void hideToastWnd();

    // What tests read.
    QString SavePath() const { return m_strSavePath; }
    QString Layout() const { return m_strLayout; }
    bool NoticeShown() const;
    QString NoticeText() const;
    QStringList ListedRows() const;
    QString QueueText() const;

signals:
    void sigOpenSvVidFile();
    void sigSwitchToSet();
    void sigClsClk();

private:
    QListWidget* CurrentList() const;

    QString m_strSavePath;
    QString m_strLayout = QStringLiteral("1x1");
    int m_nQueued = 0;
    QStackedWidget* m_pPages;     // one-camera page, four-camera page, notice
    QListWidget* m_pOneList;
    QListWidget* m_pFourList;
    QLabel* m_pNotice;
    QPushButton* m_pQueueBtn;
    QLabel* m_pToast;             // the dialog's own toast
};
