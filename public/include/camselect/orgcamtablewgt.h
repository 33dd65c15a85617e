#pragma once

// OrgCamTableWgt: the camera table of the camera selection dialog. It lists
// the cameras of one organisation or group, eight to a page, fetched page by
// page through the module's REST client, and lets the user pick cameras with
// a check box per row (multi-selection) or a radio button (single selection).
// The selection is kept by camera key across pages and handed to the dialog
// whenever the table leaves its organisation or group.
//
// Replies: the table takes a page reply only when the REST client names its
// latest request as the one answered (currentReplyId), so a late reply for
// another organisation, group or page is ignored. Each request has a time-out
// of its own: the client waits for one camera list at a time, so a later list
// of somebody else's (the resource panel's, a tour's) makes it drop this one's
// reply, which would otherwise leave the table loading for good. A reply holds
// at most one page of rows, whatever the service sends. GUI thread only.

#include "resourcerecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class CSelCamDataCenter;
class QButtonGroup;
class QMovie;
class QTimer;

namespace Ui {
class OrgCamTableWgt;
}

class OrgCamTableWgt : public QWidget
{
    Q_OBJECT
public:
    static const int kPageSize = 8;

    explicit OrgCamTableWgt(QWidget* parent = nullptr);
    ~OrgCamTableWgt() override;

    // The camera key: serial followed by the channel number, no separator.
    static QString camKey(const camera_information& tCamInf);

    // Reads a camera page reply; false for empty input, no JSON object or a
    // "code" other than the text "200". Texts are kept as UTF-8.
    static bool parseOrgCamLstInf(QByteArray json, QList<camera_information>& lstCam, int& nTotal, int& nSize,
                                  int& nPage, QString& strMsg, QString& strCode, int nOrgOrGrp);

    void setSearchMode(int nMode);
    void setSelMode(int nMode);
    void setDataCenter(CSelCamDataCenter* pDataCenter) { m_pDataCenter = pDataCenter; }
    void setOrgOrGrp(int nOrgOrGrp);
    void setOrgInf(int nOrgId, QMap<QString, camera_information> mapSerChlInf, QString strKeyWord);
    void setGrpInf(QString strGrpSerl, QMap<QString, camera_information> mapSerChlInf, QString strKeyWord);
    void setOnlyCurLevel(bool bOnly, bool bReload);
    void setSeltedCamLst(QList<camera_information> lstCam);
    void saveSeltedCam();
    void getSeltedCamInf(int& nOrgOrGrp, int& nOrgId, QString& strGrpSerl, QMap<int, camera_information>& mapIdxInf,
                         QMap<QString, camera_information>& mapSerChlInf);
    void clearSelData();
    void refreshCurPage();
    void clearTable();
    void showSearchBlankPage();
    void showEmptyGrp(QString strNote);
    void hidePageWgt();
    // Time allowed for a page reply before the table reports a failure.
    void setReplyTimeOut(int ms) { m_nReplyTimeOutMs = ms; }

    // For tests and the dialog: what the table holds now.
    int curPage() const { return m_nCurPage; }
    qint64 total() const { return m_nTotal; }
    int checkedCount() const { return m_nCheckedCnt; }
    QMap<QString, camera_information> selByKey() const { return m_mapSelByKey; }
    QMap<int, camera_information> selByIdx() const { return m_mapSelByIdx; }

signals:
    void sigSelChged(int nAdd);
    void sigOrgGrpChgUp();
    void sigChgOrgSvSeltedCam(int nOrgId, QMap<int, camera_information> mapIdxInf,
                              QMap<QString, camera_information> mapSerChlInf);
    void sigChgGrpSvSeltedCam(QString strGrpSerl, QMap<int, camera_information> mapIdxInf,
                              QMap<QString, camera_information> mapSerChlInf);
    void sigUnSelOrgCam(int nOrgId, int nIdx, QString strSerChl);
    void sigUnSelGrpCam(QString strGrpSerl, int nIdx, QString strSerChl);
    void sigOnlySelCam(int nOrgId, QString strGrpSerl, int nIdx, camera_information tCamInf);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void slot_getOrgGrpOnePageCamInf(int nPageNm, int nOnePageCnt);
    void slot_ckButClked();
    void slot_radBtnClked(int nBtnId);
    void slot_selAllChkButClked();
    void slot_clkFailRetry();
    void slot_recvOrgCamInf(QString strRst);
    void slot_recvGrpCamInf(QString strRst, QString strSerl = QString());
    void slot_replyTimedOut();

private:
    // Keeps what was chosen before: added to for the same organisation or group,
    // replaced for another.
    void reloadWithSelection(bool sameSource, const QMap<QString, camera_information>& mapSerChlInf);
    void initCtrl();
    void handleReply(const QString& strRst, int nKind);
    void askDataCenter();
    void showCurPage();
    void generateSingleRow(int nRow, const camera_information& tCamInf);
    bool isPlanCam(const QString& strKey, int nOrgOrGrp) const;
    int selIndex(int nRow) const { return (m_nCurPage - 1) * m_nPageSize + nRow; }
    // Checking or unchecking the box of a row by the user or by select-all.
    void applyRowCheck(int nRow, bool bChecked);
    void showPage(QWidget* pPage);
    void setStripesVisible(int nRows);
    void disconnectReplies();

    Ui::OrgCamTableWgt* m_pUi;
    int m_nSearchMode = 0;
    int m_nPageSize = kPageSize;
    int m_nCurPage = 1;
    qint64 m_nTotal = 0;
    int m_nOrgId = 0;
    int m_nCheckedCnt = 0;
    int m_nKind = 1;
    int m_nSelMode = 0;
    QString m_strKeyWord;
    QString m_strGrpSerl;
    QMovie* m_pMovie = nullptr;
    QList<camera_information> m_lstPage;
    QMap<int, camera_information> m_mapRow;
    QMap<QString, camera_information> m_mapSelByKey;
    QMap<int, camera_information> m_mapSelByIdx;
    QList<camera_information> m_lstPlanCam;
    QButtonGroup* m_pRadioGroup = nullptr;
    CSelCamDataCenter* m_pDataCenter = nullptr;
    bool m_bOnlyCurLevel = true;
    quint64 m_nReqId = 0; // the latest page request; replies to others are dropped
    QTimer* m_pReplyTimer = nullptr; // child: the page request's own time-out
    int m_nReplyTimeOutMs = 12000;   // longer than the client's, which reports its own
};
