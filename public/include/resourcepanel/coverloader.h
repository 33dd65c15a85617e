#pragma once

// CCoverLoader: the cover picture work of the camera cards and rows done off
// the GUI thread: reading and decoding a cover file at the size a card shows,
// checking that a cover file holds a picture, decoding a downloaded picture
// at that size and storing it as the channel's cover file. A card holds thousands of siblings in a view, and a
// decode, a scale and a JPEG encode each cost the GUI thread milliseconds.
//
// Work runs on a small pool of its own; each result comes back on the GUI
// thread through the receiver's event queue and is dropped when the receiver
// was destroyed first. Results of one receiver may arrive in any order: the
// receiver tells them apart itself (a card counts its requests).
//
// Call from the GUI thread only. The instance is created on first use and
// lives as long as the program.

#include <QObject>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QThreadPool;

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
    // decodes is written to path (a JPEG as it came, any other as a JPEG of
    // the picture decoded; replacing the file in one step, so that no reader
    // sees half of it) and handed back.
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

    CCoverLoader();
    quint64 add(QObject *receiver, Done done);
    void deliver(quint64 ticket, const Result &result);

    QThreadPool *m_pPool;
    QHash<quint64, Pending> m_pending;
    quint64 m_nextTicket = 1;
};
