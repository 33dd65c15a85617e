/*
 * Holds the single definitions behind the header's three extern session values.
 */
#include "hostglobals.h"

LOGIN_RESULT g_LoginRes;
QString g_strServerUrl;
QMap<int, PERMISSION_INFO> g_mapPermission;
