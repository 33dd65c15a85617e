/*
 * Turns the SDK's C callbacks into records a test can read from another thread. Each callback
 * finds its recorder through the user pointer, appends a copy under the mutex, then raises its
 * counter and runs the hook. The readers take the same mutex and hand back copies, so later
 * callbacks do not change a result.
 */
#include "sdkrecorder.h"

#include "tvsstream.h"

#include <cstring>

int SdkRecorder::onMessage(const char* sessionId, unsigned int type, unsigned int code, const char* info, void* user)
{
    auto* self = static_cast<SdkRecorder*>(user);
    self->inCallback = true;
    // A null id counts as wrong too, and the flag stays set: clear() does not reset it.
    if (!sessionId || self->sessionId != sessionId)
        self->wrongSession = true;
    Message m;
    m.type = type;
    m.code = code;
    // Tells a null info from an empty one; both leave the text empty.
    m.hasInfo = info != nullptr;
    if (info)
        m.info = info;
    {
        QMutexLocker lock(&self->m_mutex);
        self->m_messages.append(m);
    }
    ++self->m_messageCalls;
    // Run with the mutex released: it is not recursive, and a hook may call the readers.
    if (self->messageHook)
        self->messageHook(type);
    self->inCallback = false;
    return 0;
}

void SdkRecorder::onData(int kind, char* data, unsigned int length, void* user)
{
    auto* self = static_cast<SdkRecorder*>(user);
    self->inCallback = true;
    int index;
    {
        QMutexLocker lock(&self->m_mutex);
        self->m_blocks.append(Block{kind, QByteArray(data, int(length))});
        // Taken under the same lock as the append, so it names this block.
        index = self->m_blocks.size() - 1;
    }
    // Raised after the append: once dataCount() shows a block, blocks() has it.
    ++self->m_dataCalls;
    if (self->dataHook)
        self->dataHook(kind, index);
    self->inCallback = false;
}

QVector<SdkRecorder::Message> SdkRecorder::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QVector<SdkRecorder::Block> SdkRecorder::blocks() const
{
    QMutexLocker lock(&m_mutex);
    return m_blocks;
}

bool SdkRecorder::message(unsigned int type, Message* out) const
{
    QMutexLocker lock(&m_mutex);
    for (const Message& m : m_messages) {
        if (m.type == type) {
            if (out)
                *out = m;
            return true;
        }
    }
    return false;
}

int SdkRecorder::messageCount(unsigned int type) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const Message& m : m_messages)
        n += m.type == type ? 1 : 0;
    return n;
}

QVector<qint64> SdkRecorder::videoTimestamps() const
{
    QVector<qint64> stamps;
    QMutexLocker lock(&m_mutex);
    for (const Block& b : m_blocks) {
        if (b.kind != VISTREA_DATA_STREAM)
            continue;
        int offset = 0;
        tvs::TvsRecord head;
        // A block may hold several records back to back; a head that does not parse ends the walk.
        while (tvs::parseRecordHead(b.bytes.constData() + offset, size_t(b.bytes.size() - offset), &head)) {
            if (head.type == tvs::RecordVideo)
                stamps.append(qint64(head.timestampMs));
            offset += int(sizeof head + head.length);
            // Leaves before the size above goes negative and wraps to a huge size_t.
            if (offset >= b.bytes.size())
                break;
        }
    }
    return stamps;
}

void SdkRecorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
    m_blocks.clear();
    m_dataCalls = 0;
    m_messageCalls = 0;
}
