// CLoginWnd: the proxy page and ProxySetting.xml.

#include "loginwnd.h"

#include "shelllog.h"
#include "ui_loginwnd.h"
#include "usersettings.h"

#include <ciphreluserkey.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QNetworkProxy>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QTextStream>

namespace {

// The password is kept encrypted under the user's own key (made on first use).
QString encryptPassword(const QString &password)
{
    // An empty password is stored as an empty attribute and never reaches the cipher, so saving a
    // proxy without one asks for no key.
    if (password.isEmpty())
        return QString();
    std::string stored;
    // A failure here costs the stored password alone: the caller still writes the other settings,
    // and the next readLocPrxy leaves the password field empty.
    if (!CiphrelUserKey::encrypt(password.toStdString(), CiphrelUserKey::key(true), &stored)) {
        MF_LOG(5, "CLoginWnd::slot_applyPrxyBtnClked", "no key: the proxy password is not stored");
        return QString();
    }
    return QString::fromStdString(stored);
}

// A stored text under the user's key; else one of an earlier version: under
// the cipher library's own key, or written in clear before that. Either is
// written under the user's key at the next apply.
QString decryptPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const std::string text = stored.toStdString();
    std::string plain;
    // Reading passes false where encryptPassword passes true. An empty key skips the first attempt
    // below, and the second one still runs.
    const std::string key = CiphrelUserKey::key(false);
    if ((!key.empty() && CiphrelUserKey::decrypt(text, key, &plain))
        || CiphrelUserKey::decrypt(text, std::string(), &plain))
        return QString::fromStdString(plain);
    // Neither attempt could decrypt the text, so it is taken as a password in clear and handed
    // back unchanged.
    return stored;
}

} // namespace

// Puts the page in its "no proxy" state and must run before readLocPrxy and the apply slot,
// because it sets m_strPrxyFile and fills the type box. The order of the entries matters: their
// indexes 0, 1 and 2 are the type values written to the file and sent with sigPrxyParam.
void CLoginWnd::setupProxyPage()
{
    ui->prxyBtn->hide();
    connect(ui->prxyBtn, &QPushButton::clicked, this, [this] { ui->loginTabWgt->setCurrentIndex(3); });
    auto *typeView = new QListView(ui->prxyTypeCombBx);
    ui->prxyTypeCombBx->setView(typeView);
    typeView->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    ui->prxyTypeCombBx->addItems(
        {QStringLiteral("不使用代理"), QStringLiteral("使用SOCKS5代理"), QStringLiteral("使用HTTP代理")});
    ui->prxyTypeCombBx->setCurrentIndex(0);
    ui->downWgt->hide();
    ui->addrsLnEdt->setEnabled(false);
    ui->portLnEdt->setEnabled(false);
    ui->usrLnEdt->setPlaceholderText(QString());
    ui->passwdLnEdt->setPlaceholderText(QString());
    ui->usrLnEdt->setEnabled(false);
    ui->passwdLnEdt->setEnabled(false);
    ui->applyPrxyBtn->setEnabled(false);
    ui->passwdLnEdt->setEchoMode(QLineEdit::Password);
    // Connected after the box is filled and set to 0. Filling it changes the current text, which
    // would otherwise run the slot here, reset the application proxy and emit sigPrxyParam during
    // construction.
    connect(ui->prxyTypeCombBx, &QComboBox::currentTextChanged, this, &CLoginWnd::slot_prxyTypeSelChg);
    connect(ui->applyPrxyBtn, &QPushButton::clicked, this, &CLoginWnd::slot_applyPrxyBtnClked);
    connect(ui->closeBtn7, &QPushButton::clicked, this, &CLoginWnd::slot_clsClked);
    m_strPrxyFile =
        CUserSettings::file(QCoreApplication::applicationDirPath() + QStringLiteral("/ProxySetting.xml"));
    // Accepts digits without a leading zero: 1080 can be typed, 0 and 080 cannot.
    ui->portLnEdt->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[1-9]\\d*$")), ui->portLnEdt));
}

// Runs for a choice by the user and also when readLocPrxy changes the index. It empties the four
// fields first, so values of one proxy type are not carried over to another.
void CLoginWnd::slot_prxyTypeSelChg()
{
    for (QLineEdit *edit : {ui->addrsLnEdt, ui->portLnEdt, ui->usrLnEdt, ui->passwdLnEdt})
        edit->clear();
    const bool proxy = ui->prxyTypeCombBx->currentIndex() != 0;
    ui->addrsLnEdt->setEnabled(proxy);
    ui->portLnEdt->setEnabled(proxy);
    ui->usrLnEdt->setPlaceholderText(proxy ? QStringLiteral("非必填") : QString());
    ui->passwdLnEdt->setPlaceholderText(proxy ? QStringLiteral("非必填") : QString());
    ui->usrLnEdt->setEnabled(proxy);
    ui->passwdLnEdt->setEnabled(proxy);
    ui->applyPrxyBtn->setEnabled(proxy);
    ui->downWgt->setVisible(proxy);
    if (proxy)
        return;
    // Switching the proxy off takes effect at once, since the apply button is disabled for type 0.
    // Types 1 and 2 returned above and wait for slot_applyPrxyBtnClked.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    emit sigPrxyParam(0, QString(), QString(), QString(), QString());
}

// Applies the proxy first and saves it second, so a failed write still leaves the new proxy active
// for this run. The page is left once the file has been written.
void CLoginWnd::slot_applyPrxyBtnClked()
{
    const int type = ui->prxyTypeCombBx->currentIndex();
    QNetworkProxy proxy;
    if (type == 1)
        proxy.setType(QNetworkProxy::Socks5Proxy);
    else if (type == 2)
        proxy.setType(QNetworkProxy::HttpProxy);
    proxy.setHostName(ui->addrsLnEdt->text());
    // An empty port field converts to 0.
    proxy.setPort(quint16(ui->portLnEdt->text().toUInt()));
    proxy.setUser(ui->usrLnEdt->text());
    proxy.setPassword(ui->passwdLnEdt->text());
    QNetworkProxy::setApplicationProxy(proxy);
    emit sigPrxyParam(type, ui->addrsLnEdt->text(), ui->portLnEdt->text(), ui->usrLnEdt->text(),
                      ui->passwdLnEdt->text());

    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("ProxySetting"));
    root.setAttribute(QStringLiteral("type"), type);
    root.setAttribute(QStringLiteral("addrs"), ui->addrsLnEdt->text());
    root.setAttribute(QStringLiteral("port"), ui->portLnEdt->text());
    root.setAttribute(QStringLiteral("usr"), ui->usrLnEdt->text());
    // The signal above carries the password as typed; the encrypted form goes into the file.
    root.setAttribute(QStringLiteral("passwrd"), encryptPassword(ui->passwdLnEdt->text()));
    doc.appendChild(root);
    QByteArray bytes;
    {
        // The inner scope matters: destroying the stream flushes it, so the bytes are complete
        // before they are written to the file. EncodingFromTextStream makes the document use the
        // codec set on the stream.
        QTextStream stream(&bytes);
        stream.setCodec("utf-8");
        doc.save(stream, 4, QDomNode::EncodingFromTextStream);
    }

    // QSaveFile writes to a temporary file and replaces the old one in commit(), so a failure on
    // the way keeps the previous settings intact.
    QSaveFile file(m_strPrxyFile);
    bool saved = file.open(QIODevice::WriteOnly);
    if (saved) {
        // Limits the file to its owner before any content is written, as it holds the proxy user
        // and password.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // commit() does not notice a failing final flush.
        saved = file.write(bytes) == bytes.size() && file.flush();
        if (!saved)
            file.cancelWriting();
        // commit() stands on the left so that it runs even after a failed write. After
        // cancelWriting() it discards the temporary file and returns false.
        saved = file.commit() && saved;
    }
    if (!saved) {
        MF_LOG(5, "CLoginWnd::slot_applyPrxyBtnClked", "fail write open ProxySetting.xml:%s to write",
               m_strPrxyFile.toUtf8().constData());
        return;
    }
    ui->warninglabel->clear();
    slot_backClk();
}

// Needs the path and the type entries from setupProxyPage. On an early return the fields stay as
// they were.
void CLoginWnd::readLocPrxy()
{
    const QFileInfo info(m_strPrxyFile);
    if (!info.exists())
        return;
    // A file of 39 bytes or fewer is deleted rather than parsed, and the page keeps its defaults.
    if (info.size() <= 39) {
        QFile::remove(m_strPrxyFile);
        return;
    }
    QFile file(m_strPrxyFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MF_LOG(5, "CLoginWnd::readLocPrxy", "fail open ProxySetting.xml:%s", m_strPrxyFile.toUtf8().constData());
        return;
    }
    QDomDocument doc;
    if (!doc.setContent(&file)) {
        MF_LOG(5, "CLoginWnd::readLocPrxy", "fail setContent ProxySetting.xml:%s", m_strPrxyFile.toUtf8().constData());
        return;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("ProxySetting"))
        return;
    bool ok = false;
    int type = root.attribute(QStringLiteral("type")).toInt(&ok);
    // A type that is not a number or lies outside the entries counts as "no proxy": "7" parses but
    // exceeds 2, "abc" fails to parse, and both become 0.
    if (!ok || type < 0 || type > 2)
        type = 0;
    // Must come before the fields are filled: a changed index runs slot_prxyTypeSelChg, which
    // clears them. For type 2 the slot clears and enables the fields, then the saved values go in;
    // the proxy itself is not set until apply.
    ui->prxyTypeCombBx->setCurrentIndex(type);
    ui->addrsLnEdt->setText(root.attribute(QStringLiteral("addrs")));
    ui->portLnEdt->setText(root.attribute(QStringLiteral("port")));
    ui->usrLnEdt->setText(root.attribute(QStringLiteral("usr")));
    ui->passwdLnEdt->setText(decryptPassword(root.attribute(QStringLiteral("passwrd"))));
}
