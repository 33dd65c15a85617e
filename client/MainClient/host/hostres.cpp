#include "hostres.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initHostQrc()
{
    Q_INIT_RESOURCE(mainclient);
}

void Host_InitResources()
{
    static const bool done = (initHostQrc(), true);
    Q_UNUSED(done);
}
