#pragma once

#include "winmsg.h"

#include <QByteArray>

// One message on the wire. A connection carries exactly one frame from the
// sender and, for a sent message, one reply back. Both ends are processes of
// the same user on the same machine, so fields travel in host byte order.
class CWinMsgFrame
{
public:
    enum Kind : uint32_t { Send = 1, Post = 2 };
    enum Parse { Incomplete, Complete, Invalid };

    static constexpr int kReplySize = 16;
    static constexpr uint64_t kMaxPayload = 64ull * 1024 * 1024;

    Kind kind = Post;
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool hasCopyData = false; // WM_COPYDATA with its record: lParam is not carried
    uintptr_t dwData = 0;
    QByteArray payload;

    // Builds the frame of a message; a WM_COPYDATA lParam is read as the
    // caller's COPYDATASTRUCT. False when that record is missing or
    // unusable, or a WM_COPYDATA is to be posted.
    static bool fromMessage(Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                            CWinMsgFrame* frame);

    QByteArray encode() const;

    // Reads one frame from the front of buf. A complete frame is safe to
    // deliver: WM_COPYDATA always comes with its record and every other
    // message carries plain numbers.
    static Parse parse(const QByteArray& buf, CWinMsgFrame* frame);

    // The lParam the receiver hands to its filters. For WM_COPYDATA it
    // points to *record, filled here from this frame's own bytes (valid
    // while the frame lives unchanged); a peer's lParam is never an address.
    LPARAM receivedLParam(COPYDATASTRUCT* record);

    static QByteArray encodeReply(LRESULT result);
    static Parse parseReply(const QByteArray& buf, LRESULT* result);
};
