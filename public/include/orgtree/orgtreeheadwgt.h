#pragma once

// OrgTreeHeadWgt: the one-line head above a list of cameras. It shows the
// selected organisation or group with its online/total device counts, opens
// the organisation/group drop-down (OrgGrpWnd) from its expand box, relays the
// selections made there, and for a selected organisation fetches its chain of
// ancestors from the platform and hands it to the drop-down.
//
// Window type 1: the drop-down is a top-level window that the owner places;
// type 2: it is owned by the head and opens right below it.
// Owns the drop-down (frees it on destruction or hideOrgGrpWnd(1)). GUI thread only.

#include "resourcerecords.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class OrgGrpWnd;

namespace Ui {
class OrgTreeHeadWgt;
}

// One record of the parent-chain reply.
struct PARENT_ORG_INFO
{
    int id = -1;
    int isParent = -1;
    int sort = -1;
    int parentId = 0;
    int createBy = 0;
    int updateBy = 0;
    int saasUserId = 0;
    qint64 updateDate = 0;
    qint64 createDate = 0;
    QString parentIds;
    QString code;
    QString name;
    QString remarks;
};

class OrgTreeHeadWgt : public QWidget
{
    Q_OBJECT
public:
    explicit OrgTreeHeadWgt(QWidget *parent = nullptr);
    ~OrgTreeHeadWgt() override;

    // Creates the drop-down of the type (1 or 2); called once by the owner.
    void setWndType(int nType);
    // Builds the drop-down of the type ahead, without asking for anything:
    // setWndType then only sets it up. Building it and its first request in
    // one turn held the GUI thread too long.
    void prepareWnd(int nType);
    void setOrgGrpWndPos(int nX, int nY);
    void moveOrgGrpWnd();
    void showOrgGrpWnd();
    void moveOrgGrpWndBelow();
    // bDestroy 0 hides the drop-down, other values delete it. 1 when it was visible.
    int hideOrgGrpWnd(int bDestroy);
    void restoreOrgGrpWnd(int bShow);
    void setOrgGrpWndParent(QWidget *pParent);
    ORGA_INFO getSelOrg() const;
    int getSelType() const { return m_nSelType; }
    void refreshOrgGrp(int nManOrPass);
    void setTabBtnStyle(int nType, int nSel);
    void setShowDvcCnt(int nShow, int n2, int n3);
    void setHeadEnabled(bool bEnabled);
    void resetHead();
    void setSelOrgInf(ORGA_INFO tOrgInf);
    void setSelGrpInf(GROUP_INFO tGrpInf);
    void setParentReqInf(int nArg, int nAppId);
    void clearOrgGrpTree();
    int updateSomeOrgInfo(int nOrgId);
    int updateSomeGrpInfo(QString strGrpSerl);

    // The parent-chain reply, keyed by parentId. False for an empty or
    // unreadable reply or a code other than "200" (code then holds it).
    static bool parseParentOrgInf(const QByteArray &byArrReply, QMap<int, PARENT_ORG_INFO> &mapOrg, QString *pMsg,
                                  QString *pCode);
    // Ancestors from the top down (level -> id) read from a parsed reply. The
    // walk follows parentId links and stops at a gap or a cycle.
    static QMap<int, int> parentPath(const QMap<int, PARENT_ORG_INFO> &mapOrg);

    OrgGrpWnd *orgGrpWnd() const { return m_pOrgGrpWnd; }
    QMap<int, int> parentPath() const { return m_mapParentPath; }
    QString headText() const;

signals:
    void sigIfExpOrg(int nExp);
    void sigSelOrg(ORGA_INFO tOrgInf, int nState = 0);
    void sigSelGrp(GROUP_INFO tGrpInf, int nState = 0);

public slots:
    void slot_selOrg(ORGA_INFO tOrgInf, int nState = 0);

protected slots:
    void slot_expButClk();
    void slot_expPushButClk();
    void slot_getOrgParent(QByteArray byArrRst, qlonglong nOrgId);
    void slot_selGrp(GROUP_INFO tGrpInf);
    void OnOrgGrpWndClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHeadText(const QString &strName, const QString &strSuffix);
    void requestParent();
    // The drop-down built ahead for the type, or a new one.
    OrgGrpWnd *takeWnd(int nType);

    Ui::OrgTreeHeadWgt *m_ui;
    int m_bRestoreShow = 0;
    int m_nParentReqArg = 0;
    int m_nAppId = 0;
    int m_nSelType = 1;
    int m_nWndType = 1;
    int m_nPosX = 0;
    int m_nPosY = 0;
    int m_nShowDvcCnt = 1;
    QString m_strHeadName;   // the head text last set, whole, for a new width
    QString m_strHeadSuffix;
    ORGA_INFO m_tSelOrgInf;
    QMap<int, int> m_mapParentPath;             // level -> organisation id, top down
    QMap<int, PARENT_ORG_INFO> m_mapParentOrg;  // last parent-chain reply, by parentId
    GROUP_INFO m_tSelGrpInf;
    QMap<int, QString> m_mapGrpPath;
    QPointer<OrgGrpWnd> m_pOrgGrpWnd;
    QPointer<OrgGrpWnd> m_pReadyWnd; // built by prepareWnd, not yet set up
    // The drop-down's parent asked for by setOrgGrpWndParent: also that of a
    // drop-down built after it was asked for.
    QPointer<QWidget> m_pOrgGrpWndParent;
    int m_nReadyType = 0;
    quint64 m_nParentReqId = 0;  // the parent-chain request the head waits for; 0 none
    int m_nParentReqOrgId = -1;  // the organisation it asked about
};
