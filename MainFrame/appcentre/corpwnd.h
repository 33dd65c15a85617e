#pragma once

// CCorpWnd: the company chooser under the title bar's company name. A plain
// stand-in of the application centre's chooser: it asks for the member's
// companies once, lists them, and switches on a click (switchToCorp). The
// switch's reply goes to the REST client's ChangedCorpSig, which the main
// window handles. GUI thread only.

#include "appcentrerecords.h"

#include <QMap>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

class CCorpWnd : public QWidget
{
    Q_OBJECT
public:
    CCorpWnd(QWidget *parent, QString strCurCorpName);

    QMap<int, CorpInfo> getCorpList() const { return m_mapCorp; }
    void getCurCorp(int &companyId, QString &name) const;
    void selectCorpItem(QString name);
    void switchToCorp(QString name);

signals:
    void ExpiredSig();
    void CorpChangedSIG(QString strCorpName);
    void CurCorpNameChanged(QString name);

private slots:
    void slot_corpList(QByteArray result);
    void slot_itemClicked(QListWidgetItem *item);

private:
    QListWidget *m_pList;
    QMap<int, CorpInfo> m_mapCorp;
    QString m_strCurName;
};
