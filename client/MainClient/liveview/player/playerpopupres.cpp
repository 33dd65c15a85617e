#include "playerpopupres.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void registerPlayerPopups()
{
    Q_INIT_RESOURCE(playerpopups);
}

void initPlayerPopupResources()
{
    static const bool done = (registerPlayerPopups(), true);
    Q_UNUSED(done);
}
