/*
 * Registers the update windows' built-in pictures once, however often it is called.
 */
#include "updateres.h"

#include <QtGlobal>

static void initUpdateWnds()
{
    Q_INIT_RESOURCE(update);
}

void UpdateWnds_InitResources()
{
    static const bool done = (initUpdateWnds(), true);
    Q_UNUSED(done)
}
