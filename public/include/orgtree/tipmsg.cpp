/*
 * Shows a result text, chooses the buttons by comparing that text with fixed strings, and closes
 * itself. The constructor makes the choice and connects the timer and the owner's signals to
 * OnTimeOutSlot. The open button has its own slot, which reads the label again to find the folder
 * setting, so the strings serve as keys as well as display text.
 */
#include "tipmsg.h"

#include "cfgaccessor.h"
#include "moduleglobals.h"
#include "orgtreeres.h"
#include "ui_tipmsg.h"
#include "writablepaths.h"

#include <QDesktopServices>
#include <QSettings>
#include <QGraphicsDropShadowEffect>
#include <QTimer>
#include <QUrl>

#include <string>

namespace {

// Texts are compared as a whole: a message that differs by one character counts as plain text and
// gets no open button.
const char* const kSnapText = "抓图成功";
const char* const kRecText = "录像保存成功";
const char* const kRecPlayerText = "录像保存成功,请用ZynPlayer打开";
const char* const kRecShownText = "录像保存成功,\n请用ZynPlayer打开";
// The player's download page is installation data, not ours to invent: it
// comes from the setting Links/PlayerDownloadUrl; without one the button does nothing.
QUrl playerDownloadUrl()
{
    QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    const QUrl url(settings.value(QStringLiteral("Links/PlayerDownloadUrl")).toString());
    // A missing setting gives an empty string and so an invalid URL. That and any scheme other
    // than https end as an empty QUrl, which the download button tests for.
    return url.isValid() && url.scheme() == QLatin1String("https") ? url : QUrl();
}
const int kToastMs = 5000;

} // namespace

QUrl CTipMsg::PlayerDownloadUrl()
{
    return playerDownloadUrl();
}

CTipMsg::CTipMsg(QWidget* parent, int nType, QString strText, bool bClsOnMove)
    : QWidget(parent)
    , m_pUi(new Ui::TipMsg)
{
    OrgTree_InitResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    // close() is enough to free the toast, so nobody may use a raw pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without this attribute a QWidget subclass does not paint the background from its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setWindowModality(Qt::NonModal);

    if (nType == 0)
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/orgtree/Skin/main/icon_correct.png);");
    else if (nType > 0)
        m_pUi->iconLabel->setStyleSheet("border-image: url(:/orgtree/Skin/main/icon_error.png);");

    m_pUi->msgLabel->setText(strText);
    m_pUi->downloadBtn->hide();

    if (strText == QString::fromUtf8(kSnapText)) {
        m_pUi->openBtn->show();
    } else if (strText == QString::fromUtf8(kRecText) || strText == QString::fromUtf8(kRecPlayerText)) {
        // Both recording texts are replaced by the two-line form, so this is what OnOpenBtnClicked
        // later finds in the label.
        m_pUi->msgLabel->setText(QString::fromUtf8(kRecShownText));
        // The player's name does not fit the narrow label at 14 pixels.
        m_pUi->msgLabel->setStyleSheet("font: 12px \"Microsoft YaHei\";color:#333333;background:transparent;");
        m_pUi->msgLabel->resize(120, 48);
        m_pUi->msgLabel->move(55, 5);
        m_pUi->openBtn->move(160, 10);
        m_pUi->openBtn->show();
        m_pUi->downloadBtn->show();
        connect(m_pUi->downloadBtn, &QPushButton::clicked, this,
                [] {
                    const QUrl url = playerDownloadUrl();
                    if (!url.isEmpty())
                        QDesktopServices::openUrl(url);
                });
    } else {
        m_pUi->openBtn->hide();
    }

    connect(m_pUi->openBtn, &QPushButton::clicked, this, &CTipMsg::OnOpenBtnClicked);

    // By name: these sources are compiled into several modules, each with its
    // own main widget class that declares the signals.
    if (parent) {
        // Looked up at run time: if the owner lacks a signal, Qt prints a warning and that
        // connection is not made.
        connect(parent, SIGNAL(HideWndSignal()), this, SLOT(OnTimeOutSlot()));
        connect(parent, SIGNAL(WndSizeChangedSignal()), this, SLOT(OnTimeOutSlot()));
        if (bClsOnMove)
            connect(parent, SIGNAL(MainWndPosChanged()), this, SLOT(OnTimeOutSlot()));
    }

    // The toast is the timer's context, so the call is dropped when the toast is gone before the 5
    // seconds are over.
    QTimer::singleShot(kToastMs, this, &CTipMsg::OnTimeOutSlot);
}

CTipMsg::~CTipMsg()
{
    delete m_pUi;
}

void CTipMsg::SetShadow()
{
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    // An alpha of 77 out of 255 is about 30 percent black-blue.
    shadow->setColor(QColor(39, 42, 51, 77));
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
}

void CTipMsg::SetPlayWnd(QWidget* pPlayWnd)
{
    // Kept in a QPointer, so a play window destroyed before the toast reads as null at the
    // timeout.
    m_pPlayWnd = pPlayWnd;
}

void CTipMsg::OnTimeOutSlot()
{
    // Deletion on close is deferred to the event loop, so the members can still be read below.
    close();
    // Called by name: the modules without play windows compile this toast too.
    if (m_pPlayWnd)
        QMetaObject::invokeMethod(m_pPlayWnd, "SetVideoUpdatesEnabled", Qt::DirectConnection,
                                  Q_ARG(bool, true));
}

void CTipMsg::OnOpenBtnClicked()
{
    const QString text = m_pUi->msgLabel->text();
    std::string key;
    if (text == QString::fromUtf8(kSnapText))
        key = "snap_folder";
    else if (text == QString::fromUtf8(kRecShownText) || text == QString::fromUtf8(kRecText)
             || text == QString::fromUtf8(kRecPlayerText))
        key = "rec_folder";

    const std::string cfgPath = g_pCfgPath.get();
    // A text that is none of the known ones leaves the key empty; then, or without a settings
    // path, the toast just closes.
    if (!key.empty() && !cfgPath.empty()) {
        const QString folder = QString::fromLocal8Bit(CCfgAccessor::Instance()->GetCfgValue(cfgPath, key, "").c_str());
        // A local-file URL, never a command line; no folder set: nothing to open.
        if (!folder.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    close();
}
