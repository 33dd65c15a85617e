#include "respanelres.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initResPanelQrc()
{
    Q_INIT_RESOURCE(resourcepanel);
}

void ResPanel_InitResources()
{
    static const bool done = (initResPanelQrc(), true);
    Q_UNUSED(done);
}
