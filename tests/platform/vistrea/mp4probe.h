#pragma once

// Decodes the video of an MP4 file with libavformat and libavcodec and
// counts its pictures: what a player would show of a downloaded recording.
// Header-only for the tests that check downloads; link libavformat,
// libavcodec and libavutil.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <QVector>

struct Mp4Probe
{
    int pictures = -1;   // decoded pictures; -1 when the file does not open as MP4 with video
    int width = 0;
    int height = 0;
    QString format;      // the demuxer's name
    int keyFrames = 0;   // packets marked as key frames
    QVector<qint64> timesMs; // each packet's time, ms from the first
    qint64 endMs = 0;    // where the last packet ends, ms from the first
};

inline Mp4Probe probeMp4File(const QString& path)
{
    Mp4Probe probe;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return probe;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    const AVCodec* decoder = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    if (decoder) {
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        if (avcodec_open2(codec, decoder, nullptr) >= 0) {
            probe.format = QString::fromLatin1(format->iformat->name);
            probe.width = codec->width;
            probe.height = codec->height;
            auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    ++count;
                    av_frame_unref(frame);
                }
            };
            const AVRational base = format->streams[stream]->time_base;
            const AVRational ms{1, 1000};
            int64_t first = AV_NOPTS_VALUE;
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream) {
                    const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                    if (first == AV_NOPTS_VALUE)
                        first = t;
                    probe.timesMs.append(av_rescale_q(t - first, base, ms));
                    probe.endMs = av_rescale_q(t - first + packet->duration, base, ms);
                    if (packet->flags & AV_PKT_FLAG_KEY)
                        ++probe.keyFrames;
                }
                if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                    drain();
                av_packet_unref(packet);
            }
            avcodec_send_packet(codec, nullptr);
            drain();
            probe.pictures = count;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return probe;
}

inline Mp4Probe probeMp4Bytes(const QByteArray& bytes)
{
    QTemporaryFile file;
    file.setFileTemplate(file.fileTemplate() + QStringLiteral(".mp4"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return Mp4Probe();
    return probeMp4File(file.fileName());
}
