#pragma once

// Collects what an SDK session reports, from the SDK's threads, for tests.
// Hooks run inside the callbacks (on the SDK's callback thread).

#include "vistreasdk.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>

#include <atomic>
#include <functional>
#include <string>

class SdkRecorder
{
public:
    struct Message {
        unsigned int type = 0;
        unsigned int code = 0;
        bool hasInfo = false;
        QByteArray info;
    };
    struct Block {
        int kind = 0;
        QByteArray bytes;
    };

    static int onMessage(const char* sessionId, unsigned int type, unsigned int code, const char* info, void* user);
    static void onData(int kind, char* data, unsigned int length, void* user);

    QVector<Message> messages() const;
    QVector<Block> blocks() const;
    // The first message of the type; false when none came.
    bool message(unsigned int type, Message* out = nullptr) const;
    int messageCount(unsigned int type) const;
    int dataCount() const { return m_dataCalls; }
    int callbackCount() const { return m_dataCalls + m_messageCalls; }
    // Timestamps (ms) of the video records delivered, in order.
    QVector<qint64> videoTimestamps() const;
    void clear();

    std::string sessionId;
    std::function<void(int kind, int index)> dataHook;
    std::function<void(unsigned int type)> messageHook;
    std::atomic<bool> inCallback{false};
    std::atomic<bool> wrongSession{false};

private:
    mutable QMutex m_mutex;
    QVector<Message> m_messages; // guarded by m_mutex
    QVector<Block> m_blocks;     // guarded by m_mutex
    std::atomic<int> m_dataCalls{0};
    std::atomic<int> m_messageCalls{0};
};
