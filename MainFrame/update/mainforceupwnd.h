#pragma once

// MainForceUpWnd: the small window that stands in for the main window while a
// forced update of the launcher downloads: the newest version, progress,
// downloaded size and speed, or an error page with "重新下载". Closing it ends
// the launcher. GUI thread only.

#include "updaterecords.h"

#include <QDialog>
#include <QMap>

namespace Ui {
class MainForceUpWnd;
}

class MainForceUpWnd : public QDialog
{
    Q_OBJECT
public:
    explicit MainForceUpWnd(QWidget *parent = nullptr);
    ~MainForceUpWnd() override;

    void setCustomInfo(QString logoPath, QString companyName);
    void setVerInfo(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp);
    void setTskStat(taskState tTskStat, int nProg);

signals:
    void sigForceUpExit(int nAppId);
    void sigRedown(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void OnCloseBtnClicked();
    void OnRedownBtnClicked();

private:
    void resetProgress();

    Ui::MainForceUpWnd *ui;
    QMap<int, versionInfo> m_mapVerAndInfo;
    int m_nVerType = 0;
    int m_nAppId = 0;
    int m_nForceUp = 0;
    int m_nFileSize = 0;
    QString m_strWholeSz;
    QString m_strSzUnit = QStringLiteral("MB");
};
