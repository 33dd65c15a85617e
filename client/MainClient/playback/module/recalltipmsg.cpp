/*
 * Shows a short notice that closes itself and chooses its links by comparing the message with
 * fixed texts. A snapshot notice offers its folder; a recording notice is replaced by a two-line
 * text and also offers the player page. The text on show later decides which configured folder
 * opens, so the constants, the constructor and OpenFolder must stay in step. Closing deletes the
 * widget, whether by timer, link or a signal of the parent view.
 */
#include "recalltipmsg.h"

#include "cfgaccessor.h"
#include "orgtreeres.h"
#include "recallconstants.h"
#include "recallglobals.h"
#include "recallview.h"
#include "tipmsg.h"
#include "ui_recalltipmsg.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace recall {

namespace {

// These texts serve as keys and are compared whole; a caller's wording that differs in one
// character gets no link.
const char kSnapText[] = "抓图成功";
const char kRecText[] = "录像保存成功";
const char kRecPlayerText[] = "录像保存成功,请用ZynPlayer打开";
const char kRecShownText[] = "录像保存成功,\n请用ZynPlayer打开";
const char kNoPermission[] = "操作无权限";

} // namespace

CTipMsg::CTipMsg(QWidget* parent, int nType, QString strText)
    : QWidget(parent)
    , m_pUi(new Ui::TipMsg)
{
    OrgTree_InitResources(); // the two icons
    m_pUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Every close also deletes the object, so it has to be created with new and not kept by plain
    // pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);

    // Type 0 shows the success icon and a positive type the error icon; a negative one leaves the
    // label as the form has it.
    if (nType == 0)
        m_pUi->label->setStyleSheet(QStringLiteral("border-image: url(:/orgtree/Skin/main/icon_correct.png);"));
    else if (nType > 0)
        m_pUi->label->setStyleSheet(QStringLiteral("border-image: url(:/orgtree/Skin/main/icon_error.png);"));

    m_pUi->msg->setText(strText.isEmpty() ? QString::fromUtf8(kNoPermission) : strText);
    m_pUi->downLoadBtn->hide();
    if (strText == QString::fromUtf8(kSnapText)) {
        m_pUi->openBtn->show();
    } else if (strText == QString::fromUtf8(kRecText) || strText == QString::fromUtf8(kRecPlayerText)) {
        m_pUi->msg->setText(QString::fromUtf8(kRecShownText));
        // Its two lines as they are, from the top of their place: wrapped
        // again, or centred, they would run into the link below.
        m_pUi->msg->setWordWrap(false);
        m_pUi->msg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Applies the style's font before measuring; otherwise the widths would come from a font
        // that is not the one drawn.
        m_pUi->msg->ensurePolished();
        int wide = 0;
        for (const QString& line : m_pUi->msg->text().split(QLatin1Char('\n')))
            wide = qMax(wide, m_pUi->msg->fontMetrics().horizontalAdvance(line));
        // At least 120 wide, or the longest line plus one pixel, so that neither line is cut.
        m_pUi->msg->resize(qMax(120, wide + 1), 48);
        m_pUi->msg->move(55, 5);
        // The link's line is taller than its place: it grows downwards.
        QPushButton* link = m_pUi->downLoadBtn;
        link->ensurePolished();
        link->resize(qMax(link->width(), link->fontMetrics().horizontalAdvance(link->text()) + 2),
                     qMax(link->height(), link->fontMetrics().height()));
        m_pUi->openBtn->move(160, 10);
        m_pUi->openBtn->show();
        m_pUi->downLoadBtn->show();
    } else {
        m_pUi->openBtn->hide();
    }

    connect(m_pUi->openBtn, &QPushButton::clicked, this, &CTipMsg::OpenFolder);
    connect(m_pUi->downLoadBtn, &QPushButton::clicked, this, &CTipMsg::OpenPlayerPage);
    // With any other parent the cast gives null, and only the timer and the links close the
    // notice.
    if (auto* module = qobject_cast<CRecallView*>(parent)) {
        connect(module, &CRecallView::HideWndSignal, this, &QWidget::close);
        connect(module, &CRecallView::WndSizeChangedSignal, this, &QWidget::close);
    }
    // Bound to this object, so the timer lapses if the notice is closed and deleted earlier.
    QTimer::singleShot(RecallConstants::kToastMs, this, &QWidget::close);
}

CTipMsg::~CTipMsg()
{
    delete m_pUi;
}

void CTipMsg::OpenFolder()
{
    const QString shown = m_pUi->msg->text();
    const char* key = nullptr;
    if (shown == QString::fromUtf8(kSnapText))
        key = RecallConstants::kCfgSnapFolder;
    else if (shown == QString::fromUtf8(kRecShownText))
        key = RecallConstants::kCfgRecFolder;
    if (key) {
        const QString folder =
            QString::fromLocal8Bit(CCfgAccessor::Instance()->GetCfgValue(g_pCfgPath.get(), key, "").c_str());
        // A local-file address, never a command line.
        if (!folder.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    close();
}

void CTipMsg::OpenPlayerPage()
{
    const QUrl url = ::CTipMsg::PlayerDownloadUrl();
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

} // namespace recall
