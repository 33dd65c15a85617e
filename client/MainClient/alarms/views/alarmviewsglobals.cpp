/*
 * Defines the two shared containers, both empty at start and without locks.
 */
#include "alarmviewsglobals.h"

std::vector<quint64> g_DeleteMsgList;
std::map<std::string, std::string> g_mapTypedCamCode;
