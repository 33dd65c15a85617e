/*
 * Registers the popups' compiled-in Qt resources once, on the first call.
 */
#include "shellres.h"

#include <QtGlobal>

static void initShellPopups()
{
    Q_INIT_RESOURCE(shellpopups);
}

void ShellPopups_InitResources()
{
    static const bool done = (initShellPopups(), true);
    Q_UNUSED(done)
}
