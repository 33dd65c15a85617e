#pragma once

// CCamPosLookup: asks the platform where one play window's camera sits, its
// organisation path and its groups, for the camera information pop-up. Only
// an answer for the camera's own organisation and serial counts; without one
// within 10 s the field gets a failure text. sigChanged follows every answer
// and every time-out.
//
// GUI thread only. The play window owns it and the camera record it fills.

#include "resourcerecords.h"

#include <QObject>

class QWidget;

class CCamPosLookup : public QObject
{
    Q_OBJECT
public:
    // camera: the window's record, filled in place; fontOf: the widget whose
    // font shortens the path. Both must outlive this object.
    CCamPosLookup(CAMERA_INFORMATION* camera, const QWidget* fontOf, QObject* parent);

    void RequestOrgPath();
    void RequestGroups();

signals:
    void sigChanged();

private slots:
    void OnGetCamOrgListSlot(QString result, int orgId);
    void slot_getcamGrpInfRslt(QString result, QString strSerl = QString());

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    CAMERA_INFORMATION* const m_pCamera;
    const QWidget* const m_pFontOf;
    int m_nOrgTimerId = -1;
    int m_nGrpTimerId = -1;
};
