/*
 * Prompts for a name and lets it out only after checks on OK: an empty or blank text keeps the
 * dialog open with an error line, an accepted one is trimmed, stored and then emitted. The error
 * line goes away when the edit gains focus again or Preset fills it. Cancel hides without
 * emitting, so the last accepted name stays readable.
 */
#include "screennamedialog.h"

#include "ui_screennamedialog.h"

#include <QEvent>

namespace {

const int kMaxNameLength = 50;

// Also true for an empty text, so the caller tests for empty first to show the other message.
bool onlyBlanks(const QString &text)
{
    for (const QChar ch : text) {
        if (!ch.isSpace())
            return false;
    }
    return true;
}

} // namespace

ScreenNameDialog::ScreenNameDialog(QWidget *parent, const QString &objectName, const QString &title)
    : QDialog(parent)
    , m_pUi(new Ui::ScreenNameDialog)
{
    m_pUi->setupUi(this);
    setObjectName(objectName);
    m_pUi->label->setText(title);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    m_pUi->clearBtn->hide();
    // Enter confirms wherever the focus is; Esc cancels (reject hides).
    m_pUi->OkBtn->setDefault(true);
    m_pUi->CancelBtn->setAutoDefault(false);
    m_pUi->clearBtn->setAutoDefault(false);
    connect(m_pUi->CancelBtn, &QPushButton::clicked, this, &ScreenNameDialog::OnCancelBtnClicked);
    connect(m_pUi->OkBtn, &QPushButton::clicked, this, &ScreenNameDialog::OnOkBtnClicked);
    connect(m_pUi->clearBtn, &QPushButton::clicked, this, &ScreenNameDialog::OnClearBtnClicked);
    m_pUi->NameEdit->setMaxLength(kMaxNameLength);
    // Lets eventFilter see the edit's focus changes; the clear button hidden above appears on the
    // first focus-in.
    m_pUi->NameEdit->installEventFilter(this);
    m_pUi->NameEdit->clearFocus();
    m_pUi->errorMsgLab->hide();
}

ScreenNameDialog::~ScreenNameDialog()
{
    delete m_pUi;
}

void ScreenNameDialog::Preset(const QString &text)
{
    m_pUi->NameEdit->setText(text);
    m_pUi->errorMsgLab->hide();
}

bool ScreenNameDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pUi->NameEdit) {
        if (event->type() == QEvent::FocusIn) {
            m_pUi->clearBtn->show();
            m_pUi->NameEdit->setFocus();
            m_pUi->errorMsgLab->hide();
        } else if (event->type() == QEvent::FocusOut) {
            m_pUi->NameEdit->clearFocus();
        }
        // False passes the event on, so the edit still does its own focus handling.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void ScreenNameDialog::OnClearBtnClicked()
{
    m_pUi->NameEdit->clear();
    m_pUi->NameEdit->setFocus();
}

void ScreenNameDialog::OnCancelBtnClicked()
{
    hide();
}

void ScreenNameDialog::OnOkBtnClicked()
{
    const QString text = m_pUi->NameEdit->text();
    if (text.isEmpty()) {
        m_pUi->errorMsgLab->setText(QStringLiteral("布局名称不可为空"));
        m_pUi->errorMsgLab->show();
        return;
    }
    // Any white space counts as blank (tabs, U+3000): such a name would
    // otherwise leave the dialog as an empty text.
    if (text.size() > kMaxNameLength || onlyBlanks(text)) {
        m_pUi->errorMsgLab->setText(QStringLiteral("设备名称不能大于50个字符,不能是全空格"));
        m_pUi->errorMsgLab->show();
        return;
    }
    // Stored before the signal, so a slot that calls screenName() already reads the new name.
    // Trimming follows the length check, so outer spaces count towards the 50 characters.
    m_strScreenName = text.trimmed();
    emit NotifyScreenName(m_strScreenName);
    hide();
}
