/*
 * Both entry points multiply a size in logical pixels by the receiver's ratio and leave reading to
 * the decoder; show dresses the label in its callback, while load passes the caller's callback
 * straight on.
 */
#include "customlogo.h"

#include "sizedpicturedecoder.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>

namespace {

qreal RatioOf(const QObject *receiver)
{
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    // A null receiver, or one that is no widget, fails the cast and counts as ratio 1.0.
    return widget ? widget->devicePixelRatioF() : 1.0;
}

} // namespace

void CCustomLogo::show(QLabel *label, const QString &path, const QString &style)
{
    const qreal ratio = RatioOf(label);
    const QPointer<QLabel> guard(label);
    CSizedPictureDecoder::decodeFile(path, label->size() * ratio, CSizedPictureDecoder::Shrink, label,
                                     [guard, style, ratio](const QImage &logo) {
                                         // The label may be deleted before the picture arrives,
                                         // and a null picture must leave style and pixmap
                                         // untouched, so both are tested before any change.
                                         if (!guard || logo.isNull())
                                             return;
                                         QPixmap pixmap = QPixmap::fromImage(logo);
                                         // At ratio 2.0 a 100 x 40 label asks for 200 x 80 pixels;
                                         // the tag makes them draw as 100 x 40.
                                         pixmap.setDevicePixelRatio(ratio);
                                         guard->setStyleSheet(style);
                                         guard->setAlignment(Qt::AlignCenter);
                                         guard->setPixmap(pixmap);
                                     });
}

void CCustomLogo::load(const QString &path, const QSize &size, QObject *receiver,
                       std::function<void(const QImage &)> done)
{
    CSizedPictureDecoder::decodeFile(path, size * RatioOf(receiver), CSizedPictureDecoder::Stretch, receiver,
                                     std::move(done));
}
