#pragma once

// Makes test clips in the stream format (tvsstream.h): H.264 (libx264 through
// libavcodec, no B-frames, one key frame per second) of pictures that show
// "<serial>  CH<channel>" and a running clock of the clip time in block letters
// on a background colour of the camera's own, with a moving square; before each
// picture's video record comes an overlay record with a box around the square.
// The header is written unencrypted; whoever serves the clip re-stamps and
// encrypts records as it needs (TvsStreamReader walks them).
//
// Any thread may call; calls share nothing. No QGuiApplication is needed.
// libx264 reports only errors (through av_log).

#include <QRgb>
#include <QString>

#include <cstdint>

#include "tvsstream.h"

class QIODevice;
class QImage;

struct ClipSpec {
    QString serial;          // shown in the picture and part of its colour
    int channel = 1;
    int width = 640;         // even, 16..4096
    int height = 360;        // even, 16..4096
    int fps = 15;            // 1..60
    int seconds = 10;        // 1..3600
    int64_t startTimeMs = 0; // timestamp of the first record, ms since 1970 UTC
};

class ClipMaker
{
public:
    // Writes header and records to out (open for writing). False with a reason
    // in error when a value of spec is out of range or encoding or writing fails.
    static bool make(const ClipSpec& spec, QIODevice* out, QString* error = nullptr);

    // Path of the clip for spec in folder, made first when it is not there yet
    // (written to a temporary file and renamed, so concurrent makers and
    // readers never see half a clip). Empty with error on failure.
    static QString cachedClip(const ClipSpec& spec, const QString& folder, QString* error = nullptr);

    // The picture of frame index, as encoded (before compression).
    static QImage framePicture(const ClipSpec& spec, int index);
    // Colour of the picture's background: differs between cameras and channels
    // so that a look at a few pixels tells which camera plays.
    static QRgb backgroundColor(const ClipSpec& spec);
    // The overlay box of frame index (coordinates in thousandths).
    static tvs::TvsOverlayBox overlayBox(const ClipSpec& spec, int index);
    // Colour of the overlay boxes; no picture contains it.
    static constexpr uint32_t kOverlayColor = 0xFF00FF;
};
