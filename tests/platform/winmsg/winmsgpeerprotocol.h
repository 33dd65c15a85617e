#pragma once

// Messages between the winmsg tests and their helper program winmsg_peer.

#include "winmsg.h"

// Test -> peer.
constexpr UINT PEER_HELLO = 0x8000;          // lParam = the test's window, which receives reports
constexpr UINT PEER_ECHO = 0x8001;           // result wParam * 2 + lParam; also the result of unknown numbers
constexpr UINT PEER_SEND_BACK = 0x8002;      // peer sends PEER_FROM_PEER (wParam, lParam); result its result + 1
constexpr UINT PEER_POST_THEN_SEND = 0x8003; // peer posts PEER_FROM_PEER_POSTED, then sends PEER_FROM_PEER
constexpr UINT PEER_COPY_BACK = 0x8004;      // peer sends WM_COPYDATA kind wParam with kPeerToken
constexpr UINT PEER_HANG = 0x8005;           // peer's GUI thread sleeps wParam ms
constexpr UINT PEER_EXIT = 0x8006;           // wParam 1: vanish at once, inside the handler; else quit
constexpr UINT PEER_CROSS = 0x8007;          // posted: peer sends PEER_FROM_PEER (wParam, 0), then posts
                                             // PEER_CROSS_DONE with the result

// Peer -> test.
constexpr UINT PEER_FROM_PEER = 0x8100;
constexpr UINT PEER_FROM_PEER_POSTED = 0x8101;
constexpr UINT PEER_CROSS_DONE = 0x8102;

// WM_COPYDATA from the peer whose dwData is this carries a report, as text,
// of a message the peer's filter saw: "hwnd=H msg=M w=W l=L", for
// WM_COPYDATA followed by " dw=D cb=N sha1=HEX" or " nocds".
constexpr uintptr_t PEER_REPORT_TAG = 0x5e5e;

constexpr const char kPeerToken[] = u8"令牌-тест-✓";
