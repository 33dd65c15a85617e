/*
 * Makes the resource records known to Qt, so that they can be passed through queued signals.
 */
#include "resourcerecords.h"

void registerResourceMetaTypes()
{
    // Function-local: once per library, thread-safe.
    static const bool registered = [] {
        // The text must match the type's spelling in signal signatures, by which queued
        // connections look it up.
        qRegisterMetaType<camera_information>("camera_information");
        qRegisterMetaType<org_info>("org_info");
        qRegisterMetaType<TGrpInf>("TGrpInf");
        qRegisterMetaType<TRdTrInf>("TRdTrInf");
        qRegisterMetaType<QVector<ORGA_INFO>>();
        qRegisterMetaType<QVector<GROUP_INFO>>();
        qRegisterMetaType<QVector<CAMERA_INFORMATION>>();
        return true;
    }();
    Q_UNUSED(registered);
}
