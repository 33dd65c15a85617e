/*
 * Registers the compiled alarmdialogs resource once, through a static whose initializer later
 * calls skip.
 */
#include "alarmdialogsres.h"

#include <QtGlobal>

static void initAlarmDialogsQrc()
{
    Q_INIT_RESOURCE(alarmdialogs);
}

void AlarmDialogs_InitResources()
{
    static const bool done = (initAlarmDialogsQrc(), true);
    Q_UNUSED(done);
}
