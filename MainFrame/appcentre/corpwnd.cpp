#include "corpwnd.h"

#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"

#include <QListWidget>
#include <QVBoxLayout>

CCorpWnd::CCorpWnd(QWidget *parent, QString strCurCorpName)
    : QWidget(parent)
    , m_strCurName(strCurCorpName)
{
    setObjectName(QStringLiteral("corpWnd"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    resize(260, 160);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pList = new QListWidget(this);
    layout->addWidget(m_pList);
    connect(m_pList, &QListWidget::itemClicked, this, &CCorpWnd::slot_itemClicked);
    CHttpClient *client = CHttpClient::getInstance();
    connect(client, &CHttpClient::GetCorpListSig, this, &CCorpWnd::slot_corpList);
    client->HttpGetCorpList(1, 100);
}

void CCorpWnd::slot_corpList(QByteArray result)
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetCorpListSig, this, &CCorpWnd::slot_corpList);
    QMap<int, CorpInfo> corps;
    if (!CJsonParse::ParseCorpList(result, corps))
        return;
    m_mapCorp = corps;
    m_pList->clear();
    for (const CorpInfo &corp : qAsConst(m_mapCorp)) {
        auto *item = new QListWidgetItem(corp.businessEntity, m_pList);
        item->setData(Qt::UserRole, corp.companyId);
    }
    selectCorpItem(m_strCurName);
}

void CCorpWnd::getCurCorp(int &companyId, QString &name) const
{
    companyId = CGlobalParam::g_TokenInfo.companyId;
    name = m_strCurName;
    for (const CorpInfo &corp : m_mapCorp)
        if (corp.companyId == companyId)
            name = corp.businessEntity;
}

void CCorpWnd::selectCorpItem(QString name)
{
    for (int i = 0; i < m_pList->count(); ++i)
        if (m_pList->item(i)->text() == name)
            m_pList->setCurrentRow(i);
}

void CCorpWnd::switchToCorp(QString name)
{
    for (const CorpInfo &corp : qAsConst(m_mapCorp)) {
        if (corp.businessEntity != name)
            continue;
        if (name == m_strCurName)
            return;
        m_strCurName = name;
        emit CorpChangedSIG(name);
        CHttpClient::getInstance()->HttpChangedCorp(corp.companyId, corp.corpId);
        selectCorpItem(name);
        emit CurCorpNameChanged(name);
        return;
    }
}

void CCorpWnd::slot_itemClicked(QListWidgetItem *item)
{
    hide();
    switchToCorp(item->text());
}
