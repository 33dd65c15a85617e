/*
 * Registers the login resources once, then passes each call on to ShellPopups_InitResources.
 */
#include "loginres.h"

#include "shellres.h"

#include <QtGlobal>

static void initLogin()
{
    Q_INIT_RESOURCE(login);
}

void Login_InitResources()
{
    static const bool done = (initLogin(), true);
    Q_UNUSED(done)
    ShellPopups_InitResources();
}
