/*
 * Reads the reply that lists a camera's groups and recognises the codes that call for a reload.
 * The parser reports through its reference arguments, so what they hold after a failure depends on
 * how far it got.
 */
#include "qjsparse.h"

#include "cloudlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QJsParse *QJsParse::GetInstance()
{
    static QJsParse *const instance = new QJsParse;
    return instance;
}

bool QJsParse::parseCamGrpLstInf(QString text, QVector<GROUP_INFO> &groups, QString &msg, QString &code)
{
    // An empty text returns before the clear, so the caller's earlier groups survive; text that is
    // not valid JSON leaves the list empty.
    if (text.isEmpty())
        return false;
    groups.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError)
        return false;
    // A root that is an array gives an empty object here, so code becomes empty and the call
    // fails.
    const QJsonObject root = doc.object();
    code = root.value(QLatin1String("code")).toString();
    if (code == QLatin1String("200")) {
        // A missing "data" is undefined, not null: it skips both branches below and succeeds with
        // no groups and msg untouched.
        const QJsonValue data = root.value(QLatin1String("data"));
        if (data.isArray()) {
            for (const QJsonValue &item : data.toArray()) {
                if (!item.isObject())
                    continue;
                const QJsonObject e = item.toObject();
                GROUP_INFO group;
                group.groupSerial = e.value(QLatin1String("groupSerial")).toString();
                group.groupName = e.value(QLatin1String("groupName")).toString();
                groups.append(group);
            }
        } else if (data.isNull()) {
            CC_LOG(3, "QJsParse::parseCamGrpLstInf", "parseCamGrpLstInf success data is null");
            msg = root.value(QLatin1String("msg")).toString();
        }
        return true;
    }
    CC_LOG(3, "QJsParse::parseCamGrpLstInf", "parseCamGrpLstInf error code:%s", code.toLocal8Bit().constData());
    msg = root.value(QLatin1String("msg")).toString();
    return false;
}

bool QJsParse::isReloadErrCode(QString code)
{
    static const char *const kReloadCodes[] = {"30007", "60015", "30009", "60035", "60002", "30013"};
    for (const char *reload : kReloadCodes) {
        if (code == QLatin1String(reload))
            return true;
    }
    return false;
}
