#pragma once

// SelCamItem: one row of a plan's selected-camera list: position number,
// camera name (or "(已失效)" with channel and serial for a camera no longer
// valid), and on hover the buttons top, up, down and delete, reported as
// signals. GUI thread only.

#include "resourcerecords.h"

#include <QWidget>

namespace Ui {
class SelCamItem;
}

class SelCamItem : public QWidget
{
    Q_OBJECT
public:
    explicit SelCamItem(QWidget* parent = nullptr);
    ~SelCamItem() override;

    void InitInfo(CAMERA_INFORMATION tInf, int nIdx);
    void setIdx(int nIdx);
    void setFirstItem(int bFirst);
    void setLastItem(int bLast);
    CAMERA_INFORMATION getCamInf() const { return m_tInf; }
    int idx() const { return m_nIdx; }

signals:
    void sigChgPos(camera_information tInf, int nOldIdx, int nCurIdx, int nOperate);
    void sigDelItem(camera_information tInf, int nIdx);
    void sigRetryGetLst();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool invalid() const { return m_tInf.cameraStatus == 1; }
    QString text() const;
    void fitText(int nLimit);
    void applyStripe();
    void setDelImage(bool bNormal);

    Ui::SelCamItem* m_pUi;
    int m_nIdx = 1;
    CAMERA_INFORMATION m_tInf;
};
