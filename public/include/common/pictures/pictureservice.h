#pragma once

// PictureService: where every picture from outside (the service's, a
// camera's, a device's, a file another program wrote) is decoded, whoever
// shows it: alarm pictures, camera covers, cloud-recording covers, LAN
// device pictures, banners and logos, the pushed alarm card. It owns
// - the usual lane (kUsualThreads threads): a decode runs there within the
//   reader's UsualLane terms, in the order of its plan (the cheaper first),
//   and the steps that come before a decode (a header's plan, a picture's
//   decryption) run ahead of every decode planned at half the lane's share
//   or more, so that a page's plans are known before its costly decodes
//   start;
// - the large lane (DecodeBudget::kOversizedAtOnce threads, behind the
//   usual ones): what its header plans large, or what outgrew the usual
//   lane as it was paid, is decoded there, queued without holding the
//   usual lane's threads;
// - the receivers' groups (DecodeGroup): work for a receiver that has gone
//   is dropped before it starts and stopped where it runs; the costly
//   decodes of one page are bounded by the page's rate;
// - through the reader, the memory and the oversized places (DecodeBudget).
// Each deliverable has its own, as it has its own reader. Any thread; its
// lanes end with the application (queued work dropped, running work waited
// for within the end's limit).

#include "safeimagereader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

class DecodeGroup;
class QRunnable;
class QThreadPool;

class PictureService
{
public:
    static constexpr int kUsualThreads = 8;

    // A decode within terms that hands its result on itself; its result
    // says whether it outgrew the usual lane (Outgrown: it is run again in
    // the large lane) or was dropped.
    using Work = std::function<SafeImageReader::Result(const SafeImageReader::Terms&)>;

    // Runs work for group in the usual lane in the order of share (its
    // plan's share of what the usual lane takes, SafeImageReader::planShare;
    // below 0, refused from its header: first), or in the large lane at once
    // when large; again in the large lane when it outgrows the usual one.
    // Dropped, never run, once group has ended.
    static void Run(std::shared_ptr<DecodeGroup> group, Work work, double share = 0.5, bool large = false);
    // Runs step (what comes before a decode) on the usual lane ahead of
    // every costly decode; dropped once group has ended.
    static void Prepare(std::shared_ptr<DecodeGroup> group, std::function<void()> step);
    // The same for a job that asks its own receiver's group (the lane takes it over).
    static void Prepare(QRunnable* step);
    // Plans data at size (stretched to it) here, on a lane's thread, and
    // runs its decode by that plan; the picture (null when it is no picture
    // or beyond the reader's bounds) goes to deliver on the thread that
    // decoded it, unless it was dropped.
    static void Decode(QByteArray data, QSize size, std::shared_ptr<DecodeGroup> group,
                       std::function<void(QImage)> deliver);

    static QThreadPool* UsualLane();
    static QThreadPool* LargeLane();
    // Waits until neither lane has work queued or running (tests, the bench); false on time-out.
    static bool WaitForDone(int msecs);
    // Drops what is queued and waits for what runs within the end's limit;
    // false while some still runs.
    static bool EndWork();
};
