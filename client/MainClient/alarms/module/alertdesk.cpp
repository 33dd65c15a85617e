#include "alertdesk.h"

#include "xlogr.h"

namespace {
const char kModule[] = "AlertDesk";
}

AlertDesk::AlertDesk(const QString& strCmdLine, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AlertDeskClass"));
    ParseCmdLine(strCmdLine);
}

AlertDesk::~AlertDesk() = default;

void AlertDesk::ParseCmdLine(const QString& cmdLine)
{
    for (const QString& item : cmdLine.split(QLatin1Char(';'))) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = item.left(colon);
        const QString value = item.mid(colon + 1);
        if (value.isEmpty()) {
            xlogr_Print(5, kModule, "<%d>\t<%s>,---CmdLine %s Is Empty", __LINE__, "AlertDesk::ParseCmdLine",
                        key.toUtf8().constData());
            continue;
        }
        if (key == QLatin1String("Token"))
            m_strToken = value;
        else if (key == QLatin1String("RefreshToken"))
            m_strRefreshToken = value;
        else if (key == QLatin1String("AccessToken"))
            m_strAccessToken = value;
        else if (key == QLatin1String("TrustAccessToken"))
            m_strTrustAccessToken = value;
        else if (key != QLatin1String("Appkey") && key != QLatin1String("AesKey"))
            m_items << key + QLatin1Char(':') + value;
    }
}

QString AlertDesk::Value(const QString& key) const
{
    const QString prefix = key + QLatin1Char(':');
    for (int i = m_items.size() - 1; i >= 0; --i)
        if (m_items.at(i).startsWith(prefix))
            return m_items.at(i).mid(prefix.size());
    return QString();
}

void AlertDesk::Record(const QString& call)
{
    m_callLog << call;
}

void AlertDesk::ChangeHideModule(int nFlag)
{
    Record(QStringLiteral("ChangeHideModule(%1)").arg(nFlag));
    emit HideWndSignal();
}

void AlertDesk::ChangeShowModule(quint64 msgId)
{
    Record(QStringLiteral("ChangeShowModule(%1)").arg(qint64(msgId)));
    emit ShowWndSignal();
}

void AlertDesk::setShowWin()
{
    Record(QStringLiteral("setShowWin()"));
}

void AlertDesk::CutOtherWinCloseChangeWin()
{
    Record(QStringLiteral("CutOtherWinCloseChangeWin()"));
}

void AlertDesk::GetAlarmMsg(int nUnread)
{
    Record(QStringLiteral("GetAlarmMsg(%1)").arg(nUnread));
    if (m_nPushedCount < 100)
        ++m_nPushedCount;
}

void AlertDesk::MainFrameMsgWinPressed()
{
    Record(QStringLiteral("MainFrameMsgWinPressed()"));
}

void AlertDesk::SetBigPicShow(bool bShow)
{
    Record(QStringLiteral("SetBigPicShow(%1)").arg(bShow ? 1 : 0));
}

void AlertDesk::SetModuleMiniFunc(bool bMini)
{
    Record(QStringLiteral("SetModuleMiniFunc(%1)").arg(bMini ? 1 : 0));
}

void AlertDesk::WndMoveFunc()
{
    Record(QStringLiteral("WndMoveFunc()"));
    emit MainWndPosChanged();
}

void AlertDesk::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    Record(QStringLiteral("updateToken()"));
    if (!token.isEmpty())
        m_strToken = token;
    if (!refreshToken.isEmpty())
        m_strRefreshToken = refreshToken;
    if (!accessToken.isEmpty())
        m_strAccessToken = accessToken;
    if (!trustAccessToken.isEmpty())
        m_strTrustAccessToken = trustAccessToken;
}
