/*
 * Registers the compiled-in images once, through a local static whose initialiser runs on the
 * first call.
 */
#include "camselectres.h"

#include <QtGlobal>

static void initCamSelectQrc()
{
    Q_INIT_RESOURCE(camselect);
}

void CamSelect_InitResources()
{
    static const bool done = (initCamSelectQrc(), true);
    Q_UNUSED(done);
}
