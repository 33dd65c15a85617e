// libFuzzer target: the frame and reply parsers of window messages, and what
// a receiver's filter does with a parsed frame. No input may crash, read out
// of bounds, or yield a frame whose lParam would be taken as an address.

#include "winmsgframe.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Not copied: the sanitizer guards the input's exact end.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    LRESULT result = 0;
    CWinMsgFrame::parseReply(bytes, &result);

    CWinMsgFrame frame;
    if (CWinMsgFrame::parse(bytes, &frame) != CWinMsgFrame::Complete)
        return 0;

    check(frame.kind == CWinMsgFrame::Send || frame.kind == CWinMsgFrame::Post);
    check(frame.hasCopyData == (frame.message == WM_COPYDATA));
    check(!frame.hasCopyData || frame.kind == CWinMsgFrame::Send);
    check(uint64_t(frame.payload.size()) <= CWinMsgFrame::kMaxPayload);
    check(frame.hasCopyData || frame.payload.isEmpty());

    // As a filter reads it.
    COPYDATASTRUCT record{};
    const LPARAM lParam = frame.receivedLParam(&record);
    if (frame.message == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        check(cds == &record);
        check(cds->cbData == 0 || cds->lpData);
        const auto* p = static_cast<const unsigned char*>(cds->lpData);
        unsigned sum = 0;
        for (unsigned long i = 0; i < cds->cbData; ++i)
            sum += p[i];
        static volatile unsigned sink;
        sink = sum;
    } else {
        check(lParam == frame.lParam);
    }

    // The frame ends where the connection stops reading: one byte less is
    // not yet a frame. What it encodes to reads back the same.
    const QByteArray encoded = frame.encode();
    check(encoded.size() <= bytes.size());
    CWinMsgFrame shorter;
    check(CWinMsgFrame::parse(bytes.left(encoded.size() - 1), &shorter) == CWinMsgFrame::Incomplete);
    CWinMsgFrame again;
    check(CWinMsgFrame::parse(encoded, &again) == CWinMsgFrame::Complete);
    check(again.kind == frame.kind && again.hwnd == frame.hwnd && again.message == frame.message
          && again.wParam == frame.wParam && again.lParam == frame.lParam
          && again.hasCopyData == frame.hasCopyData && again.dwData == frame.dwData
          && again.payload == frame.payload);
    return 0;
}
