/*
 * Pulls a header and then records from a QIODevice, and packs both back into bytes. A record takes
 * two reads: a head of fixed size, then a payload of the length the head names. Reading only moves
 * forward, so readHeader has to run before the first next(). Both clear the stored error on entry,
 * which lets a caller tell the end of the stream (false, no error) from damage (false with a
 * reason).
 */
#include "tvsstreamreader.h"

#include <QFile>

TvsStreamReader::TvsStreamReader(QIODevice* in) : m_in(in) {}

bool TvsStreamReader::readExactly(char* into, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = m_in->read(into + done, size - done);
        if (n < 0)
            return false;
        // read() may deliver less than asked, so the loop goes on. Zero bytes with no more ready,
        // as at the end of a file, is a failure; the wait of 0 ms does not block.
        if (n == 0 && !m_in->waitForReadyRead(0))
            return false;
        done += n;
    }
    return true;
}

bool TvsStreamReader::readHeader(tvs::TvsHeader* header)
{
    m_error.clear();
    char bytes[sizeof(tvs::TvsHeader)];
    if (!m_in || !readExactly(bytes, sizeof bytes)) {
        m_error = QStringLiteral("stream is shorter than its header");
        return false;
    }
    if (!tvs::parseHeader(bytes, sizeof bytes, header)) {
        m_error = QStringLiteral("not a stream header");
        return false;
    }
    return true;
}

bool TvsStreamReader::next(Record* record)
{
    m_error.clear();
    char head[sizeof(tvs::TvsRecord)];
    // One byte is read alone to tell two endings apart: nothing here is the end of the stream, but
    // a shortfall after it is a cut record.
    const qint64 first = m_in->read(head, 1);
    if (first <= 0)
        return false; // clean end
    if (!readExactly(head + 1, sizeof head - 1)) {
        m_error = QStringLiteral("stream ends inside a record head");
        return false;
    }
    if (!tvs::parseRecordHead(head, sizeof head, &record->head)) {
        m_error = QStringLiteral("damaged record head");
        return false;
    }
    record->payload.resize(int(record->head.length));
    if (!readExactly(record->payload.data(), record->head.length)) {
        m_error = QStringLiteral("stream ends inside a record");
        return false;
    }
    return true;
}

bool TvsStreamReader::readFile(const QString& path, tvs::TvsHeader* header, QVector<Record>* records,
    QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    TvsStreamReader reader(&file);
    records->clear();
    if (!reader.readHeader(header)) {
        if (error)
            *error = reader.error();
        return false;
    }
    Record record;
    while (reader.next(&record))
        records->append(record);
    // Records read before the damage stay in the list although the result is false.
    if (!reader.error().isEmpty()) {
        if (error)
            *error = reader.error();
        return false;
    }
    return true;
}

QByteArray TvsStreamReader::headerBytes(const tvs::TvsHeader& header)
{
    return QByteArray(reinterpret_cast<const char*>(&header), int(sizeof header));
}

QByteArray TvsStreamReader::recordBytes(const tvs::TvsRecord& head, const QByteArray& payload)
{
    // The caller's length may be stale once the payload was encrypted or replaced, so a copy gets
    // the real size.
    tvs::TvsRecord h = head;
    h.length = uint32_t(payload.size());
    QByteArray bytes;
    bytes.reserve(int(sizeof h) + payload.size());
    bytes.append(reinterpret_cast<const char*>(&h), int(sizeof h));
    bytes.append(payload);
    return bytes;
}
