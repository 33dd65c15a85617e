#pragma once

// SingleVdItem: one tile of the download dialog's fragment page: a check box,
// the fragment's cover picture with its length in a badge, and its start
// time. The tile fetches its cover through the shared CCoverNetwork, with the
// camera's verification code, and reports the picture once it has it so that
// the download queue can reuse it.
//
// GUI thread only.

#include "tcamvidinf.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class QNetworkReply;

namespace Ui {
class SingleVdItem;
}

class SingleVdItem : public QWidget
{
    Q_OBJECT
public:
    explicit SingleVdItem(QWidget* parent = nullptr);
    ~SingleVdItem() override;

    // Gives the tile its fragment, fills its texts and asks for its cover.
    void initInf(TCamVidInf tCamInf, QString strVerifyCode);
    // Sets the check box without emitting sigSel; out receives the fragment.
    void setSel(bool bSel, TCamVidInf& out);
    bool isSel() const;

    const TCamVidInf& fragment() const { return m_tVdInf; }
    // The rules of the tiles that draw pictures (check box indicators, the
    // default cover), for a widget that holds tiles: set once there, the
    // pictures are loaded once for all tiles instead of once per tile.
    static QString sharedStyleSheet();
    // The address of the cover request built from coverPic, width and code.
    static QString coverAddress(const QString& coverPic, const QString& strVerifyCode);

signals:
    void sigSel(TCamVidInf tCamInf, int nSel);
    void sigGetBkImg(QString strIdSttTm, const QPixmap* pPixmap);

private slots:
    void slot_ckButClked();
    void slot_replyPicFinished(QNetworkReply* pReply);

private:
    Ui::SingleVdItem* ui;
    const QString m_strReqKind;
    TCamVidInf m_tVdInf;
    QPixmap m_pxmCover; // the picture shown, as sigGetBkImg points to it
};
