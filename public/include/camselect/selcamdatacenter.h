#pragma once

// CSelCamDataCenter: how a camera table asks its selection dialog for the
// cameras picked earlier in some organisations, so that they show ticked again.

#include "resourcerecords.h"

#include <QList>
#include <QMap>
#include <QString>

class CSelCamDataCenter
{
public:
    virtual ~CSelCamDataCenter() = default;
    // Adds to *pMapSerChlInf, under their camera keys, the cameras held as
    // selected for the organisations of lstOrgId. False for an empty list.
    virtual bool getOrgSeltedCam(QList<int> lstOrgId, QMap<QString, camera_information>* pMapSerChlInf) = 0;
};
