/*
 * Makes the images of a static library reachable, once per process.
 */
#include "appcentreres.h"

#include <QtGlobal>

// Stays outside any namespace, as Q_INIT_RESOURCE requires.
static void initAppCentre()
{
    Q_INIT_RESOURCE(appcentre);
}

void AppCentre_InitResources()
{
    static const bool done = (initAppCentre(), true);
    Q_UNUSED(done)
}
