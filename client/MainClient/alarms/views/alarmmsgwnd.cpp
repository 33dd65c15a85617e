#include "alarmmsgwnd.h"

#include "alarmviewsglobals.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

CAlarmMsgWnd::CAlarmMsgWnd(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CAlarmMsgWnd"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    m_pCheck = new QCheckBox(this);
    m_pCheck->setObjectName(QStringLiteral("checkBox"));
    m_pCheck->hide();
    row->addWidget(m_pCheck);
    auto* texts = new QVBoxLayout;
    m_pType = new QLabel(this);
    m_pType->setObjectName(QStringLiteral("typeLab"));
    m_pDevice = new QLabel(this);
    m_pDevice->setObjectName(QStringLiteral("devLab"));
    m_pTime = new QLabel(this);
    m_pTime->setObjectName(QStringLiteral("timeLab"));
    texts->addWidget(m_pType);
    texts->addWidget(m_pDevice);
    texts->addWidget(m_pTime);
    row->addLayout(texts, 1);
    connect(m_pCheck, &QCheckBox::clicked, this, &CAlarmMsgWnd::OnCheckClicked);
}

void CAlarmMsgWnd::SetAlarmInfo(const ALARM_INFO_STRUCT& info)
{
    m_info = info;
    m_pType->setText(QString::fromLocal8Bit(info.alarmType.c_str()));
    m_pDevice->setText(QString::fromLocal8Bit(info.deviceName.c_str()));
    m_pTime->setText(info.strAlarmTime);
    m_pType->setStyleSheet(info.isRead == "0" ? QStringLiteral("font-weight:600;color:#333333;")
                                              : QStringLiteral("color:#9da8cc;"));
}

void CAlarmMsgWnd::SetRead()
{
    ALARM_INFO_STRUCT info = m_info;
    info.isRead = "1";
    SetAlarmInfo(info);
}

void CAlarmMsgWnd::SetCheckBoxVisible(bool visible)
{
    if (!visible)
        m_pCheck->setChecked(false);
    m_pCheck->setVisible(visible);
}

bool CAlarmMsgWnd::IsChecked() const
{
    return m_pCheck->isChecked();
}

void CAlarmMsgWnd::SetChecked(bool checked)
{
    m_pCheck->setChecked(checked);
    OnCheckClicked(checked);
}

void CAlarmMsgWnd::OnCheckClicked(bool checked)
{
    int over = 0;
    auto it = std::find(g_DeleteMsgList.begin(), g_DeleteMsgList.end(), m_info.id);
    if (checked) {
        if (it == g_DeleteMsgList.end()) {
            if (int(g_DeleteMsgList.size()) >= kMaxDeleteMsgs) {
                m_pCheck->setChecked(false);
                over = 1;
            } else {
                g_DeleteMsgList.push_back(m_info.id);
            }
        }
    } else if (it != g_DeleteMsgList.end()) {
        g_DeleteMsgList.erase(it);
    }
    emit sigMsgToDelete(over);
}

void CAlarmMsgWnd::CopyFrom(const CAlarmMsgWnd* other)
{
    if (!other)
        return;
    SetAlarmInfo(other->m_info);
    m_pixmap = other->m_pixmap;
    m_bFinished = other->m_bFinished;
    m_bLoadFail = other->m_bLoadFail;
    m_bOverDue = other->m_bOverDue;
}

void CAlarmMsgWnd::SetThumbnail(const QPixmap& pixmap)
{
    m_pixmap = pixmap;
    m_bFinished = true;
}

void CAlarmMsgWnd::DecodeImgWithCode(const std::string& code)
{
    if (!IsImageDecode())
        m_info.verifyCode = code;
}

void CAlarmMsgWnd::LoadThumbnail()
{
    emit sigRefeshUpdateMainMaxInfo();
}
