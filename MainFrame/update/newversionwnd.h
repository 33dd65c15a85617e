#pragma once

// CNewVersionWnd: the prompt that offers new versions of the launcher or of
// one application: a dark veil over the page with a card showing the newest
// version, its notes and "立即更新(<size>)". It reports the user's choice and
// keeps the offered versions for it. GUI thread only.

#include "updaterecords.h"

#include <QDialog>
#include <QMap>
#include <QVector>

namespace Ui {
class NewVersionWnd;
}

class CNewVersionWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CNewVersionWnd(QWidget *parent = nullptr);
    ~CNewVersionWnd() override;

    // Fills the prompt; returns 1 for a forced update, else 0.
    int setNewVerInfo(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, QString strAppNm,
                      int nAppId);
    void setCloseBtnVisible(bool bVisible);
    // The system's package manager updates the program: the prompt says so,
    // and its button closes it ("知道了"), or quits the launcher for a forced
    // version of its own ("退出"), instead of starting an update. Before
    // setNewVerInfo.
    void setSystemUpdated(bool bSystem) { m_bSystemUpdated = bSystem; }

    int appId() const { return m_nAppId; }
    int verType() const { return m_nVerType; }
    QMap<int, versionInfo> offeredVersions() const { return m_mapVerAndInfo; }

signals:
    void sigRtnwUp(QMap<int, versionInfo> mapVerAndInfo, int nVerType, int nAppId, int nForceUp);
    void sigForceUpExit(int nAppId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void OnCloseBtnClicked();
    void OnUpdateBtnClicked();

private:
    Ui::NewVersionWnd *ui;
    QVector<versionInfo> m_vecIncVerInfo;
    QVector<versionInfo> m_vecFullVerInfo;
    QMap<int, versionInfo> m_mapVerAndInfo;
    int m_nForceUp = 0;
    int m_nAppId = 0;
    int m_nVerType = 0;
    bool m_bSystemUpdated = false;
};
