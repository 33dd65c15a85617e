#pragma once

// Walks a stream in the stream format (tvsstream.h) from a QIODevice: the
// header, then one record after another. Also turns headers and records back
// into bytes, for those who re-stamp or encrypt records and send them on.
// One reader per thread; the device must stay open while reading.

#include <QByteArray>
#include <QString>
#include <QVector>

#include "tvsstream.h"

class QIODevice;

class TvsStreamReader
{
public:
    struct Record {
        tvs::TvsRecord head{};
        QByteArray payload;
    };

    explicit TvsStreamReader(QIODevice* in);

    // Reads and checks the header; must come first.
    bool readHeader(tvs::TvsHeader* header);
    // Next record; false at the end of the device or on a damaged record
    // (then error() is not empty).
    bool next(Record* record);
    QString error() const { return m_error; }

    // Reads a whole file.
    static bool readFile(const QString& path, tvs::TvsHeader* header, QVector<Record>* records,
        QString* error = nullptr);

    static QByteArray headerBytes(const tvs::TvsHeader& header);
    // Head and payload as one block; the head's length is taken from payload.
    static QByteArray recordBytes(const tvs::TvsRecord& head, const QByteArray& payload);

private:
    bool readExactly(char* into, qint64 size);

    QIODevice* m_in;
    QString m_error;
};
