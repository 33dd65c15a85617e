#pragma once

// QJsParse: the camera-group look-up reply and the reload codes, shared by
// many parts of a module. One instance per module library (GetInstance),
// created on first use, kept while the process runs; no state. GUI thread.

#include "resourcerecords.h"

#include <QObject>
#include <QString>
#include <QVector>

class QJsParse : public QObject
{
public:
    static QJsParse *GetInstance();

    // The groups one camera belongs to. True for code "200" (also with a null
    // or non-array "data": an empty list). code is set whenever the JSON was
    // read (a code that is not a JSON string reads as empty); msg gets "msg"
    // for a failure code and for a null "data".
    bool parseCamGrpLstInf(QString text, QVector<GROUP_INFO> &groups, QString &msg, QString &code);

    // True for the codes that mean the user's organisations or groups changed
    // on the platform: the caller reloads them instead of only reporting a failure.
    static bool isReloadErrCode(QString code);

private:
    QJsParse() = default;
};
