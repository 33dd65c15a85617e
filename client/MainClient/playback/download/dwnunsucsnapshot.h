#pragma once

// DwnUnsucSnapshot: the download queue as plain records, for the file of
// unfinished downloads. The queue takes it on the GUI thread (copies of its
// groups, cameras and recordings, and the covers still to be saved as
// images); the document is built, and the covers are saved, wherever
// document() is called: on the file's writer thread for the saves after each
// change of the queue, on the GUI thread only for the host's save before it
// closes.

#include "resourcerecords.h"
#include "tcamvidinf.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

class QDomDocument;
class QDomElement;

class DwnUnsucSnapshot
{
public:
    struct Recording
    {
        TCamVidInf vdInf;  // without its picture (a QPixmap stays on the GUI thread)
        QString coverPath; // the cover file named for it; empty without a cover
        QImage cover;      // to be written to coverPath; null when written before
    };
    struct Group
    {
        int index = 0;
        qint64 crtTm = 0;
        qint64 srchStt = 0;
        qint64 srchEnd = 0;
        int recdType = 1;
        CAMERA_INFORMATION camera;
        QVector<Recording> recordings; // ascending start time
    };

    QVector<Group> groups; // ascending index

    // The whole document ("down_unsuc" with one "down_one_grp" a group); the
    // covers not yet on disk are saved on the way.
    QByteArray document() const;
    // One group's attributes and children into grpElem (without its index).
    static void writeGroup(const Group& grp, QDomElement& grpElem, QDomDocument& doc);
    // One recording's attributes into vdElem, its cover saved when due.
    static void writeRecording(const Recording& rec, QDomElement& vdElem);
};
