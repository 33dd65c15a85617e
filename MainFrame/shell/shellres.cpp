/*
 * Registers the shell's own compiled-in Qt resources once, on first call.
 */
#include "shellres.h"

#include <QtGlobal>

static void initShell()
{
    Q_INIT_RESOURCE(shell);
}

void Shell_InitResources()
{
    static const bool done = (initShell(), true);
    Q_UNUSED(done)
}
