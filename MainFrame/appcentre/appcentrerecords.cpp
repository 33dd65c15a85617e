/*
 * Enters the record types in Qt's meta-type system, so that queued signals can carry them.
 */
#include "appcentrerecords.h"

void registerAppCentreRecordTypes()
{
    registerUpdateRecordTypes();
    qRegisterMetaType<AppInfo>("AppInfo");
    qRegisterMetaType<CorpInfo>("CorpInfo");
    qRegisterMetaType<AlarmInfo>("AlarmInfo");
    qRegisterMetaType<PushedMsgInfo>("PushedMsgInfo");
    qRegisterMetaType<BannerInfo>("BannerInfo");
}
