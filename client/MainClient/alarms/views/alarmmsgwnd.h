#pragma once

// CAlarmMsgWnd: one row of the alarm list, holding its message. This least
// form shows the type, device and time and the batch-delete check box; the
// picture download and decryption come with the full list views.
// GUI thread only.

#include "alarmrecords.h"

#include <QPixmap>
#include <QWidget>

class QCheckBox;
class QLabel;

class CAlarmMsgWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CAlarmMsgWnd(QWidget* parent = nullptr);

    void SetAlarmInfo(const ALARM_INFO_STRUCT& info);
    ALARM_INFO_STRUCT AlarmInfo() const { return m_info; }
    void SetRead();

    void SetCheckBoxVisible(bool visible);
    bool IsChecked() const;
    // Adds or removes the id in g_DeleteMsgList; a check beyond 100 ids is undone.
    void SetChecked(bool checked);

    void CopyFrom(const CAlarmMsgWnd* other);

    bool HasFinishLoadImg() const { return m_bFinished; }
    bool bIfImgLoadFail() const { return m_bLoadFail; }
    bool bIfImgOverDue() const { return m_bOverDue; }
    bool IsImageDecode() const { return !m_pixmap.isNull(); }
    bool ImageDecodeSuccess() const { return !m_pixmap.isNull(); }
    QPixmap GetPixmap() const { return m_pixmap; }
    void SetThumbnail(const QPixmap& pixmap);
    void DecodeImgWithCode(const std::string& code);
    void LoadThumbnail();

signals:
    void sigAcesLosEff();
    void sigMsgToDelete(int nIfOverNum);
    void sigMsgPicUpdate(qulonglong id, int bSuc);
    void sigCamInfoUpdate(QString strDevserial, int nChannelNo, int nTrust);
    void sigRefeshUpdateMainMaxInfo();

private:
    void OnCheckClicked(bool checked);

    ALARM_INFO_STRUCT m_info;
    QCheckBox* m_pCheck = nullptr;
    QLabel* m_pType = nullptr;
    QLabel* m_pDevice = nullptr;
    QLabel* m_pTime = nullptr;
    QPixmap m_pixmap;
    bool m_bFinished = false;
    bool m_bLoadFail = false;
    bool m_bOverDue = false;
};
