#include "orgtreeres.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void initOrgTreeQrc()
{
    Q_INIT_RESOURCE(orgtree);
}

void OrgTree_InitResources()
{
    static const bool done = (initOrgTreeQrc(), true);
    Q_UNUSED(done);
}
