#pragma once

// CCurVerWnd: the launcher's About window: a veil over the main window with
// the product logo, name, current version and a version-check line (getting,
// new version "点击更新", newest, failed "点击重试"). GUI thread only.

#include "updaterecords.h"

#include <QDialog>
#include <QVector>

namespace Ui {
class CurVerWnd;
}

class CCurVerWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CCurVerWnd(QWidget *parent = nullptr);
    ~CCurVerWnd() override;

    void setCustomInfo(QString strLogoPath, QString strName);
    void setCurVer(QString strCurVer);
    // 1 getting, 2 new version, 3 newest, 4 failed; other values only log.
    void setCurState(int nState);
    void setNewVerLst(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, int nGetNew);
    int curPage() const;

signals:
    void sigAbtClkRgtUp(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, int nGetNew);

public slots:
    void ShowNewVerTip(bool isShow);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void OnCloseBtnClicked();
    void OnNewVerBtnClicked();
    void OnRetryBtnClicked();

private:
    Ui::CurVerWnd *ui;
    QString m_strCurMainFrmVer;
    QVector<versionInfo> m_vecIncVerInfo;
    QVector<versionInfo> m_vecFullVerInfo;
    int m_nGetNew = 0;
};
