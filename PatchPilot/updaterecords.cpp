/*
 * Makes the records and their containers known to Qt by name, so queued signals can carry them
 * between threads.
 */
#include "updaterecords.h"

void registerUpdateRecordTypes()
{
    qRegisterMetaType<versionInfo>("versionInfo");
    qRegisterMetaType<taskInfo>("taskInfo");
    qRegisterMetaType<taskState>("taskState");
    qRegisterMetaType<QMap<int, QString>>("QMap<int,QString>");
    qRegisterMetaType<QMap<int, versionInfo>>("QMap<int,versionInfo>");
    qRegisterMetaType<QVector<versionInfo>>("QVector<versionInfo>");
}
