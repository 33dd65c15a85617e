#pragma once

// The payload of a camera dragged from a camera view to a play window: MIME
// data under the single format "camInfo" that carries a copy of the camera
// record as an object of this process. The bytes under "camInfo" are only a
// per-process token that names this object; a reader never builds a record
// from bytes, so a drop from another process (or one that merely imitates
// the format) yields nothing.
//
// GUI thread. The drag object owns the MIME data; a reader copies the record
// during the drop and keeps no pointer.

#include "resourcerecords.h"

#include <QMimeData>

class QDropEvent;

class CCamMimeData : public QMimeData
{
    Q_OBJECT

public:
    static const char kFormat[]; // "camInfo"

    explicit CCamMimeData(const CAMERA_INFORMATION &camera);

    const CAMERA_INFORMATION &camera() const { return m_camera; }

    // The camera of MIME data from one of this process's camera views;
    // dragSource is the drop's source widget, null for drags from elsewhere.
    static bool cameraFrom(const QMimeData *mime, const QObject *dragSource, CAMERA_INFORMATION *camera);
    // The same for a drag-enter, drag-move or drop event.
    static bool cameraFromDrop(const QDropEvent *event, CAMERA_INFORMATION *camera);

private:
    CAMERA_INFORMATION m_camera;
    QByteArray m_token;
};
