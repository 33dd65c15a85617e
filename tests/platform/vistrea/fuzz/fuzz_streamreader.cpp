// libFuzzer target: the SDK's stream reader given a hostile response body, in
// slices of the sizes the input chooses, as the HTTP client hands them over.
// It must not crash, overflow or read out of bounds, and what it posts must
// keep the order its callers rely on: the header (then the started message)
// before any data, nothing after the one message that ends the stream, and
// no silent end: when it stops reading, it said why (or its poster refused).
//
// Input: kind (1 byte), flags (1 byte), slicing seed (1 byte), then the body.

#include "streamreader.h"

#include "tvsstream.h"
#include "vistrealog.h"
#include "vistreasdk.h"

#include <xlogr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vistrea {

struct StreamReaderProbe {
    static void setStatus(StreamReader& reader, int status) { reader.m_httpStatus = status; }
    static bool consume(StreamReader& reader, const char* data, size_t length)
    {
        return reader.consume(data, length);
    }
};

} // namespace vistrea

namespace {

using vistrea::SessionEvent;

enum Flags : uint8_t {
    WithCode = 0x01,     // the reader knows the verification code "ABCDEF"
    RefuseLate = 0x02,   // the poster refuses from the fourth event on (a closed session)
    ErrorStatus = 0x04,  // the service answered 404 with an error body
};

// The started message follows the header; every other message ends the stream
// (a failure event may name any message type).
bool startsStream(const std::vector<SessionEvent>& events, size_t i)
{
    return events[i].kind == SessionEvent::Message && events[i].msgType == INS_STREAM_STARTED && i > 0
        && events[i - 1].kind == SessionEvent::Data && events[i - 1].dataType == VISTREA_DATA_HEADER;
}

bool endsStream(const std::vector<SessionEvent>& events, size_t i)
{
    return events[i].kind == SessionEvent::Message && !startsStream(events, i);
}

void check(const std::vector<SessionEvent>& events)
{
    bool header = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const SessionEvent& e = events[i];
        if (i > 0 && endsStream(events, i - 1))
            abort(); // after the end
        if (e.generation != 7)
            abort();
        if (e.kind == SessionEvent::Message)
            continue;
        if (e.dataType == VISTREA_DATA_HEADER) {
            tvs::TvsHeader h;
            if (header || !tvs::parseHeader(e.bytes.data(), e.bytes.size(), &h))
                abort();
            header = true;
            if (i + 1 < events.size() && !startsStream(events, i + 1))
                abort(); // the started message comes next
        } else if (e.dataType == VISTREA_DATA_STREAM) {
            if (!header)
                abort(); // data before the header
        } else if (e.dataType != VISTREA_DATA_END || !e.bytes.empty()) {
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vistrea::setLogLevel(6); // one line per damaged stream
    xlogr_SetMinLevel(6);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const vistrea::StreamKind kinds[] = {
        vistrea::StreamKind::Live, vistrea::StreamKind::Playback, vistrea::StreamKind::Download};
    vistrea::StreamReader::Config config;
    config.streamId = "fuzz";
    config.kind = kinds[data[0] % 3];
    config.generation = 7;
    const uint8_t flags = data[1];
    if (flags & WithCode)
        config.verifyCode = "ABCDEF";
    uint32_t slicing = data[2] | 1u;
    data += 3;
    size -= 3;

    std::vector<SessionEvent> events;
    bool refused = false;
    vistrea::StreamReader reader(config, [&](SessionEvent&& e) {
        if ((flags & RefuseLate) && events.size() >= 3) {
            refused = true;
            return false;
        }
        events.push_back(std::move(e));
        return true;
    });
    vistrea::StreamReaderProbe::setStatus(reader, (flags & ErrorStatus) ? 404 : 200);

    bool reading = true;
    while (size > 0 && reading) {
        slicing = slicing * 1103515245u + 12345u;
        const size_t slice = std::min<size_t>(size, 1 + (slicing >> 16) % 2048);
        reading = vistrea::StreamReaderProbe::consume(reader, reinterpret_cast<const char*>(data), slice);
        data += slice;
        size -= slice;
    }
    check(events);
    if (!reading && !refused && (events.empty() || !endsStream(events, events.size() - 1)))
        abort(); // stopped without a word
    if ((flags & ErrorStatus) && !events.empty())
        abort(); // an error body is no stream
    return 0;
}
