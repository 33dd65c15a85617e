/*
 * Converts window messages to and from the bytes of a connection: a 56-byte header with an
 * optional payload one way, a 16-byte reply the other. fromMessage() and encode() make the
 * outgoing bytes; parse() is called on a growing buffer while it answers Incomplete, and
 * receivedLParam() then gives the value to deliver. The pointer of a WM_COPYDATA never travels:
 * its record is flattened into dwData and payload, and a new record is built from them on arrival.
 */
#include "winmsgframe.h"

#include <cstring>

namespace {

constexpr uint32_t kFrameMagic = 0x314d5754;  // "TWM1"
constexpr uint32_t kReplyMagic = 0x524d5754;  // "TWMR"

// The field order leaves no padding: 4+4+8+4+4+8+8+8+8 = 56 bytes. The struct is copied to the
// wire as it is, so both ends must agree on a change; the assertion catches only a changed size.
struct FrameHeader
{
    uint32_t magic;
    uint32_t kind;
    uint64_t hwnd;
    uint32_t message;
    uint32_t hasCopyData;
    uint64_t wParam;
    int64_t lParam;
    uint64_t dwData;
    uint64_t cbData;
};
static_assert(sizeof(FrameHeader) == 56, "frame header layout");

struct ReplyRecord
{
    uint32_t magic;
    uint32_t reserved;
    int64_t result;
};
static_assert(sizeof(ReplyRecord) == CWinMsgFrame::kReplySize, "reply layout");

} // namespace

bool CWinMsgFrame::fromMessage(Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                               CWinMsgFrame* frame)
{
    // The fields are overwritten before the WM_COPYDATA checks, so after a false return the frame
    // holds a partial message and must not be encoded.
    frame->kind = kind;
    frame->hwnd = hwnd;
    frame->message = message;
    frame->wParam = wParam;
    frame->lParam = lParam;
    frame->hasCopyData = false;
    frame->dwData = 0;
    frame->payload.clear();
    if (message != WM_COPYDATA)
        return true;
    if (kind != Send || lParam == 0)
        return false;

    // The size limit also keeps the int conversion below exact: 64 MiB is 67108864. A null lpData
    // is accepted only with cbData 0.
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds->cbData > kMaxPayload || (cds->cbData > 0 && !cds->lpData))
        return false;
    frame->hasCopyData = true;
    frame->lParam = 0;
    frame->dwData = cds->dwData;
    // Copies the bytes, so the frame no longer depends on the caller's memory.
    frame->payload = QByteArray(static_cast<const char*>(cds->lpData), int(cds->cbData));
    return true;
}

QByteArray CWinMsgFrame::encode() const
{
    FrameHeader h{};
    h.magic = kFrameMagic;
    h.kind = kind;
    h.hwnd = hwnd;
    h.message = message;
    h.hasCopyData = hasCopyData ? 1 : 0;
    h.wParam = wParam;
    h.lParam = lParam;
    h.dwData = dwData;
    h.cbData = uint64_t(payload.size());
    QByteArray out(reinterpret_cast<const char*>(&h), sizeof h);
    out.append(payload);
    return out;
}

CWinMsgFrame::Parse CWinMsgFrame::parse(const QByteArray& buf, CWinMsgFrame* frame)
{
    if (buf.size() < int(sizeof(FrameHeader)))
        return Incomplete;
    FrameHeader h;
    memcpy(&h, buf.constData(), sizeof h);
    // The header is judged before the payload has arrived, so a bad one is refused at 56 bytes
    // instead of being waited on.
    if (h.magic != kFrameMagic || (h.kind != Send && h.kind != Post) || h.hasCopyData > 1)
        return Invalid;
    // A WM_COPYDATA is sent, always with its record; nothing else has one.
    const bool copyData = h.message == WM_COPYDATA;
    if (bool(h.hasCopyData) != copyData || (copyData && h.kind != Send))
        return Invalid;
    if (!h.hasCopyData && h.cbData != 0)
        return Invalid;
    if (h.cbData > kMaxPayload)
        return Invalid;
    // With cbData 10 the frame is Incomplete until 66 bytes are there. The limit checked above
    // keeps this sum from overflowing; bytes beyond the frame are ignored.
    if (uint64_t(buf.size()) < sizeof h + h.cbData)
        return Incomplete;

    frame->kind = Kind(h.kind);
    frame->hwnd = HWND(h.hwnd);
    frame->message = h.message;
    frame->wParam = WPARAM(h.wParam);
    // A number sent as the lParam of a WM_COPYDATA is discarded, since a receiver would take it
    // for an address.
    frame->lParam = copyData ? 0 : LPARAM(h.lParam);
    frame->hasCopyData = h.hasCopyData != 0;
    frame->dwData = uintptr_t(h.dwData);
    frame->payload = buf.mid(int(sizeof h), int(h.cbData));
    return Complete;
}

LPARAM CWinMsgFrame::receivedLParam(COPYDATASTRUCT* record)
{
    if (!hasCopyData)
        return lParam;
    record->dwData = dwData;
    record->cbData = static_cast<unsigned long>(payload.size());
    // data() of an empty QByteArray is not null, so the empty case is set to null explicitly.
    // Otherwise the pointer leads into this frame's payload, which must stay unchanged while the
    // record is in use.
    record->lpData = payload.isEmpty() ? nullptr : payload.data();
    return reinterpret_cast<LPARAM>(record);
}

QByteArray CWinMsgFrame::encodeReply(LRESULT result)
{
    ReplyRecord r{kReplyMagic, 0, int64_t(result)};
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

CWinMsgFrame::Parse CWinMsgFrame::parseReply(const QByteArray& buf, LRESULT* result)
{
    // *result is written only when Complete is returned; a short or foreign reply leaves it alone.
    if (buf.size() < kReplySize)
        return Incomplete;
    ReplyRecord r;
    memcpy(&r, buf.constData(), sizeof r);
    if (r.magic != kReplyMagic)
        return Invalid;
    *result = LRESULT(r.result);
    return Complete;
}
