/*
 * Ties a camera record to a token held both in the object and under its one MIME format; a drop
 * gets the record back from the object itself, once both tokens agree.
 */
#include "cammimedata.h"

#include <QAtomicInteger>
#include <QDropEvent>
#include <QRandomGenerator>

const char CCamMimeData::kFormat[] = "camInfo";

namespace {

QByteArray newToken()
{
    // Drawn once per process; the counter beside it then tells this process's drags apart.
    static const quint64 processNonce = QRandomGenerator::system()->generate64();
    static QAtomicInteger<quint64> sequence;
    return QByteArray::number(processNonce, 16) + ':' + QByteArray::number(++sequence);
}

} // namespace

CCamMimeData::CCamMimeData(const CAMERA_INFORMATION &camera)
    : m_camera(camera)
    , m_token(newToken())
{
    setData(QLatin1String(kFormat), m_token);
}

bool CCamMimeData::cameraFrom(const QMimeData *mime, const QObject *dragSource, CAMERA_INFORMATION *camera)
{
    const auto *own = qobject_cast<const CCamMimeData *>(mime);
    // On any mismatch the caller's record stays untouched.
    if (!own || !dragSource || own->data(QLatin1String(kFormat)) != own->m_token)
        return false;
    *camera = own->m_camera;
    return true;
}

bool CCamMimeData::cameraFromDrop(const QDropEvent *event, CAMERA_INFORMATION *camera)
{
    return event && cameraFrom(event->mimeData(), event->source(), camera);
}
