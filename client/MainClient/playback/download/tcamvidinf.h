#pragma once

// TCamVidInf: one downloadable recording fragment of a camera, as the
// open-platform query of recordings by time returns it. Passed by value from
// the download dialog to its fragment tiles, into the download queue, its
// groups and items, to the download worker and into the file of unfinished
// downloads. Registered as the meta-type "TCamVidInf".

#include <QMetaType>
#include <QPixmap>
#include <QString>

class QJsonValue;

struct TCamVidInf
{
    int recType = 1;
    int channelNo = 0;
    int fileType = 0;
    int cloudType = 0;
    int locked = 0;
    int crypt = 0;
    int type = 0;
    int iStorageVersion = 0;
    int videoType = 0;
    qint64 startTime = 0; // ms since the epoch
    qint64 endTime = 0;   // ms since the epoch
    qint64 id = 0;
    qint64 fileSize = 0;
    qint64 createTime = 0;
    qint64 videoLong = 0;
    QString deviceSerial;
    QString localType;
    QString channelType;
    QString fileId;
    QString ownerId;
    QString fileName;
    QString fileIndex;
    QString keyChecksum;
    QString coverPic;     // address of the fragment's cover picture
    QString downloadPath;
    QPixmap pxmCover;     // the cover picture once fetched; never from the reply

    // The fragment key: decimal id, "," and decimal startTime.
    QString key() const { return makeKey(id, startTime); }
    static QString makeKey(qint64 id, qint64 startTime)
    {
        return QString::number(id) + QLatin1Char(',') + QString::number(startTime);
    }

    // A time or id of the reply through its text form: a text holding "e+"
    // is read as a floating-point number and truncated, any other as a
    // decimal 64-bit integer (0 when it is none).
    static qint64 numberFromText(const QJsonValue& value);

    // Registers the record with Qt's meta-types as "TCamVidInf" (idempotent).
    static void registerMetaType();
};

Q_DECLARE_METATYPE(TCamVidInf)
