/*
 * Edits the name of one camera channel and emits the checked text together with the camera record
 * it was loaded from. setCameraInfo fills the dialog and has to run before each use, since the
 * same dialog serves one camera after another. Confirming does not hide the dialog; that is left
 * to the receiver of ChanelName. m_bShowFlag remembers across page changes whether the dialog
 * should come back: hiding it with its page keeps the flag, while closing or confirming clears it.
 */
#include "changechanelnamewin.h"

#include "hintwnd.h"
#include "playerpopupres.h"
#include "popuptext.h"
#include "ui_changechanelnamewin.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>

namespace {

// Used for both the field's limit and the check on confirm. kRuleText spells the number out, so
// the two must change together.
const int kMaxNameLength = 50;
const char kRuleText[] = "设备名称不能大于50个字符,不能是全空格";
const char kHintNormal[] = "QTextEdit{color:#666666;font-size:12px;border:none;background:transparent;}";
const char kHintError[] = "QTextEdit{color:#FB4848;font-size:12px;border:none;background:transparent;}";
const char kEditStyle[] =
    "QLineEdit{border:1px solid #cfd4e5;border-top-left-radius:4px;border-top-right-radius:4px;"
    "border-bottom-left-radius:4px;border-bottom-right-radius:4px;"
    "font:14px \"Microsoft YaHei\";color:#333333;}";

// Also true for an empty text, so the caller tests the length first.
bool allBlanks(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

ChangeChanelNameWin::ChangeChanelNameWin(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::ChangeChanelNameWin)
{
    initPlayerPopupResources();
    m_pUi->setupUi(this);
    // Qt::Dialog makes this a window of its own although it has a parent; the modality blocks
    // input to the application's other windows while it shows.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_TranslucentBackground);

    connect(m_pUi->confirm_btn, &QPushButton::clicked, this, &ChangeChanelNameWin::slot_confirmBtn_cliecked);
    connect(m_pUi->close_btn, &QPushButton::clicked, this, &QWidget::close);
    connect(m_pUi->ChanelName_Label, &QLineEdit::textChanged, this, &ChangeChanelNameWin::slot_lineeditChanged);

    m_pSucTipWnd = new HintWnd(QStringLiteral("操作成功"), 244, 32, 1, 0, 0, nullptr);
    m_pUi->hintInof_Label->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pUi->ChanelName_Label->setContextMenuPolicy(Qt::NoContextMenu);
}

ChangeChanelNameWin::~ChangeChanelNameWin()
{
    // The tip may have been deleted by a later parent; the QPointer is then null and the delete
    // does nothing.
    delete m_pSucTipWnd.data();
    delete m_pUi;
}

void ChangeChanelNameWin::SetHintLook(bool bError)
{
    m_pUi->hintInof_Label->setStyleSheet(QString::fromLatin1(bError ? kHintError : kHintNormal));
}

void ChangeChanelNameWin::setCameraInfo(camera_information camInfo)
{
    m_camInfo = std::move(camInfo);
    SetHintLook(false);

    QLineEdit* edit = m_pUi->ChanelName_Label;
    edit->setTextMargins(8, 0, 0, 0);
    edit->setMaxLength(kMaxNameLength);
    edit->setStyleSheet(QString::fromUtf8(kEditStyle));
    edit->setPlaceholderText(QString());
    edit->setMinimumSize(260, 34);
    edit->resize(260, 34);

    // Must precede setText, which emits textChanged at once: slot_lineeditChanged reads m_bTrust
    // when the name is empty.
    m_bTrust = m_camInfo.isTrust;
    edit->setText(QString::fromLocal8Bit(m_camInfo.channelName.c_str()));

    QLabel* remark = m_pUi->m_remarkLab;
    remark->setMinimumWidth(200);
    if (m_bTrust) {
        const QString remarks = QString::fromLocal8Bit(m_camInfo.remarks.c_str());
        const QFontMetrics metrics(remark->font());
        // A remark 260 pixels wide in a label of 200 is cut with an ellipsis and shown whole in
        // the tool tip. The other branch clears the tool tip left by the camera before.
        if (metrics.horizontalAdvance(remarks) > remark->width()) {
            remark->setText(metrics.elidedText(remarks, Qt::ElideRight, remark->width()));
            remark->setToolTip(PlainToolTip(remarks));
        } else {
            remark->setText(remarks);
            remark->setToolTip(QString());
        }
        m_pUi->label->show();
        remark->show();
    } else {
        m_pUi->label->hide();
        remark->hide();
    }
}

void ChangeChanelNameWin::setShowFlag(bool bShow)
{
    m_bShowFlag = bShow;
}

void ChangeChanelNameWin::slot_lineeditChanged()
{
    if (!m_pUi->ChanelName_Label->text().isEmpty())
        m_pUi->confirm_btn->setEnabled(true);
    else if (!m_bTrust)
        m_pUi->confirm_btn->setEnabled(false);
}

void ChangeChanelNameWin::slot_confirmBtn_cliecked()
{
    const QString text = m_pUi->ChanelName_Label->text();
    const int length = text.length();
    // Tested before trimming: three spaces are refused, an empty text passes, and "  Gate 1 "
    // passes and is sent as "Gate 1".
    if (length > kMaxNameLength || (length > 0 && allBlanks(text))) {
        SetHintLook(true);
        m_pUi->hintInof_Label->setPlainText(QString::fromUtf8(kRuleText));
        return;
    }
    // Cleared before the signal, so that a directly connected receiver already sees showFlag() as
    // false and may set it again.
    m_bShowFlag = false;
    emit ChanelName(text.trimmed(), m_camInfo);
}

void ChangeChanelNameWin::slot_changeWorkPageShowFunc()
{
    if (!m_bShowFlag)
        return;
    show();
    raise();
}

void ChangeChanelNameWin::slot_changeWorkPageHideFunc()
{
    // hide() sends no close event, so m_bShowFlag survives for the next page show.
    hide();
}

void ChangeChanelNameWin::closeEvent(QCloseEvent* event)
{
    m_bShowFlag = false;
    event->accept();
}

void ChangeChanelNameWin::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_pUi->confirm_btn->isEnabled())
            m_pUi->confirm_btn->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        // Goes through closeEvent, as the close button does, so the dialog does not reappear with
        // its page.
        close();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
