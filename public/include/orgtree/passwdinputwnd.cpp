/*
 * Runs a frameless dialog for a code of at most 16 characters. Typing enables the OK button, and
 * each button first informs the host window through TellHost and then ends the dialog with accept
 * or reject. The owner's signals make the open dialog vanish, return and move along by changing
 * its size and position, while its modal loop keeps running.
 */
#include "passwdinputwnd.h"

#include "common/windowmessages.h"
#include "orgtreelog.h"
#include "orgtreeres.h"
#include "ui_passwdinputwnd.h"

#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <cstdint>

CPasswdInputWnd::CPasswdInputWnd(QWidget* parent, QObject* owner)
    : QDialog(parent)
    , m_pUi(new Ui::PasswdInputWnd)
{
    OrgTree_InitResources();
    m_pUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_pUi->codeEdit->setMaxLength(16);
    // Masked: the code unlocks the camera's video, so it is not shown to
    // onlookers.
    m_pUi->codeEdit->setEchoMode(QLineEdit::Password);
    m_pUi->okBtn->setEnabled(false);

    // Taken right after setupUi, so it holds the designed size that OnShowSlot restores after
    // OnHideSlot has shrunk the dialog to nothing.
    m_normalSize = size();

    // These connections are checked at run time, not by the compiler: if the owner lacks one of
    // the signals, Qt prints a warning and the dialog does not react to that event. A null owner
    // is allowed.
    if (owner) {
        connect(owner, SIGNAL(HideWndSignal()), this, SLOT(OnHideSlot()));
        connect(owner, SIGNAL(ShowWndSignal()), this, SLOT(OnShowSlot()));
        connect(owner, SIGNAL(MainWndPosChanged()), this, SLOT(OnPosChangedSlot()));
        connect(owner, SIGNAL(WndSizeChangedSignal()), this, SLOT(OnPosChangedSlot()));
    }

    connect(m_pUi->closeBtn, &QPushButton::clicked, this, &CPasswdInputWnd::OnCloseBtnClicked);
    connect(m_pUi->okBtn, &QPushButton::clicked, this, &CPasswdInputWnd::OnOkBtnClicked);
    connect(m_pUi->cancelBtn, &QPushButton::clicked, this, &CPasswdInputWnd::OnCancelBtnClicked);
    // textEdited fires for user input but not for setText, so code that fills the field would
    // leave the OK button as it is.
    connect(m_pUi->codeEdit, &QLineEdit::textEdited, this, &CPasswdInputWnd::OnLineEditFunc);
}

CPasswdInputWnd::~CPasswdInputWnd()
{
    delete m_pUi;
}

void CPasswdInputWnd::SetParentWnd(int hWnd)
{
    m_hHostWnd = hWnd;
}

QString CPasswdInputWnd::GetPasswd()
{
    return m_pUi->codeEdit->text();
}

void CPasswdInputWnd::SetErrLabVisible(bool bVisible)
{
    m_pUi->errMsg->setVisible(bVisible);
    XLOG(3, TAVLO_LOG_MODULE, "<%d>\t<%s>,SetErrLabVisible flag:%d", __LINE__,
         "CPasswdInputWnd::SetErrLabVisible", int(bVisible));
}

void CPasswdInputWnd::SetHintText(const QString& strText)
{
    // A longer hint takes the room up to the close button, in a smaller font if it must.
    QLabel* title = m_pUi->titleLabel;
    // Eight pixels stay free before the close button: with the button at x 360 and the title at x
    // 20, the room is 332.
    const int room = m_pUi->closeBtn->x() - title->x() - 8;
    int px = 16;
    // Sizes 16 down to 13 are measured; if none fits, the loop ends at 12, which is used without
    // measuring.
    for (; px > 12; --px) {
        QFont font = title->font();
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(strText) <= room)
            break;
    }
    title->setFixedWidth(qMax(title->width(), room));
    title->setStyleSheet(QStringLiteral("font: bold %1px \"Microsoft YaHei\";color:#333333;background:transparent;").arg(px));
    title->setText(strText);
}

void CPasswdInputWnd::ShowPasswdErr()
{
    // Label and timer are created together, so a non-null label means the timer exists as well.
    if (!m_pPasswdErrLab) {
        m_pPasswdErrLab = new QLabel(QStringLiteral("密码有误"), this);
        m_pPasswdErrLab->setObjectName(QStringLiteral("passwdErrLab"));
        m_pPasswdErrLab->setAlignment(Qt::AlignCenter);
        m_pPasswdErrLab->setFixedSize(100, 30);
        m_pPasswdErrLab->setStyleSheet(QStringLiteral(
            "QLabel{font-size:14px;font-family:\"微软雅黑\";color:#ff6161;background-color:rgba(0,0,0,160);}"));
        m_pPasswdErrTimer = new QTimer(this);
        m_pPasswdErrTimer->setSingleShot(true);
        connect(m_pPasswdErrTimer, &QTimer::timeout, m_pPasswdErrLab, &QLabel::hide);
    }
    // Centred on each call because the dialog's size can have changed since the last one.
    m_pPasswdErrLab->move((width() - m_pPasswdErrLab->width()) / 2, (height() - m_pPasswdErrLab->height()) / 2);
    m_pPasswdErrLab->raise();
    m_pPasswdErrLab->show();
    // start() restarts a running timer: a second error after 1500 ms keeps the label up until 3500
    // ms.
    m_pPasswdErrTimer->start(2000);
}

bool CPasswdInputWnd::IsPasswdErrShown() const
{
    return m_pPasswdErrLab && m_pPasswdErrLab->isVisible();
}

void CPasswdInputWnd::OnLineEditFunc(QString strText)
{
    XLOG(3, TAVLO_LOG_MODULE, "<%d>\t<%s>,m_pUi.errMsg->clear()", __LINE__, "CPasswdInputWnd::OnLineEditFunc");
    m_pUi->errMsg->clear();
    m_pUi->okBtn->setEnabled(!strText.isEmpty());
}

// The state passed is 0 when the dialog opens and 1 when a button closes it. The int handle goes
// through uint32_t so that one with the top bit set widens with zeros instead of sign bits on
// 64-bit builds.
void CPasswdInputWnd::TellHost(long lParam)
{
    // Synchronous, so the host has greyed or restored its tool bar before the
    // dialog goes on; the layer's send time-out keeps a hung host from
    // blocking it.
    if (m_hHostWnd)
        SendMessage(HWND(uint32_t(m_hHostWnd)), WM_MODAL_DLG_STATE, 1, lParam);
}

void CPasswdInputWnd::OnOkBtnClicked()
{
    // Sent before accept(), which ends exec() and lets the caller go on to delete the dialog.
    TellHost(1);
    accept();
}

void CPasswdInputWnd::OnCancelBtnClicked()
{
    TellHost(1);
    reject();
}

void CPasswdInputWnd::OnCloseBtnClicked()
{
    TellHost(1);
    reject();
}

void CPasswdInputWnd::showEvent(QShowEvent* event)
{
    TellHost(0);
    QDialog::showEvent(event);
    setAttribute(Qt::WA_Mapped);
}

// click() has no effect on a disabled button, so Enter with an empty field does nothing.
void CPasswdInputWnd::keyPressEvent(QKeyEvent* event)
{
    // Escape and every other key stay here, so only the buttons end the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_pUi->okBtn->click();
}

// hide() would end the loop of exec() and with it the dialog, hence the zero size.
void CPasswdInputWnd::OnHideSlot()
{
    // Open and modal still, only invisible while the owner is hidden.
    setFixedSize(0, 0);
}

void CPasswdInputWnd::OnShowSlot()
{
    setFixedSize(m_normalSize);
}

// The parent's pos() is relative to its own parent, so that one must do the mapping; without it
// the dialog stays put. For a parent at global 200,100 sized 800x600 and a dialog of 400x200, the
// result is 400,300.
void CPasswdInputWnd::OnPosChangedSlot()
{
    QWidget* parent = parentWidget();
    if (!parent || !parent->parentWidget())
        return;
    const QPoint origin = parent->parentWidget()->mapToGlobal(parent->pos());
    move(origin.x() + parent->width() / 2 - width() / 2, origin.y() + parent->height() / 2 - height() / 2);
}
