#include "toursres.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initToursQrc()
{
    Q_INIT_RESOURCE(tours);
}

void Tours_InitResources()
{
    static const bool done = (initToursQrc(), true);
    Q_UNUSED(done);
}
