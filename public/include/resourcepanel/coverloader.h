#pragma once

// CCoverLoader: the cover picture work of the camera cards and rows done off
// the GUI thread: reading and decoding a cover file at the size a card shows,
// checking that a cover file holds a picture, decoding a downloaded picture
// at that size and storing it as the channel's cover file. A card holds thousands of siblings in a view, and a
// decode, a scale and a JPEG encode each cost the GUI thread milliseconds.
//
// Work runs in the picture service's lanes (PictureService); each result
// comes back on the GUI thread through the receiver's event queue and is
// dropped when the receiver was destroyed first. A cover that outgrows the
// usual lane (costlier than a camera's picture at the card's size, counted
// as the decoder pays it) is decoded again in the large lane, where it
// queues without holding the usual one; work for a card that has gone is
// dropped before it starts and stopped where it runs, and the costly
// decodes of the cards of one view are bounded together (DecodeGroup).
// Results of one receiver may arrive in any order: the receiver tells them
// apart itself (a card counts its requests).
//
// Call from the GUI thread only. The instance is created on first use and
// lives as long as the program.

#include <QObject>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include "safeimagereader.h"

#include <functional>

class CCoverLoader : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        QImage picture;     // scaled to the size asked for; null: nothing readable
        bool stored = false; // storeDownload: the cover file was written
        bool holdsPicture = false; // checkFile: the file's header names a picture within the reader's bounds
    };
    using Done = std::function<void(const Result &)>;

    static CCoverLoader *instance();
    ~CCoverLoader() override;

    // Reads the picture file at path and scales it to size (ignoring its aspect ratio, smoothly).
    void loadFile(const QString &path, const QSize &size, QObject *receiver, Done done);
    // Whether the file at path holds a picture, from its header.
    void checkFile(const QString &path, QObject *receiver, Done done);
    // Decodes a downloaded picture at size (invalid: whole); a picture that
    // decodes is written to path as a JPEG of the picture decoded at that
    // size, whatever its file was (replacing the file in one step, so that
    // no reader sees half of it), and handed back.
    void storeDownload(const QByteArray &body, const QString &path, const QSize &size, QObject *receiver, Done done);

    // Waits until no work is queued or running (for tests and the benchmark).
    bool waitForDone(int msecs);
    // At the application's end: drops queued work and waits for running work
    // within the end's limit (CThreadKeeper); false while some still runs.
    bool endWork();

private:
    struct Pending
    {
        QPointer<QObject> receiver;
        Done done;
    };

    // A decode within terms, which hands its result on (post) unless it
    // outgrew the usual lane; returns the reader's result.
    using Decode = std::function<SafeImageReader::Result(const SafeImageReader::Terms &)>;

    CCoverLoader();
    quint64 add(QObject *receiver, Done done);
    void deliver(quint64 ticket, const Result &result);
    // From any thread: the result goes to deliver on the GUI thread.
    void post(quint64 ticket, const Result &result);
    // Runs work in the usual lane, and again in the large lane when it
    // outgrew it; dropped once receiver has gone (its ticket answered with nothing).
    void startDecode(quint64 ticket, QObject *receiver, Decode work);

    QHash<quint64, Pending> m_pending;
    quint64 m_nextTicket = 1;
};
