#pragma once

// Window messages between the launcher, the host and the modules: plain
// numbers shared by every program, not offsets from WM_USER.

#include "winmsg.h"

constexpr UINT WM_SAVE_BEFORE_CLOSE = 2025;     // launcher -> host, sent: save state before the host ends
constexpr UINT WM_CHILDWNDMAX = 2026;           // -> host -> launcher
constexpr UINT WM_MODULE_MOUSE_RELEASE = 2034;  // module -> host; not handled
constexpr UINT WM_EMBED_CHILD_WND = 2036;       // module program -> host; lParam = its window
constexpr UINT WM_PROCESS_GETPUSHEDMSG = 2043;  // launcher -> host: a pushed alarm arrived
constexpr UINT WM_MSG_REQUEST_DONE = 2045;      // alarm module -> host; not handled
constexpr UINT WM_QUIT_ALL_PROCESS = 2048;      // -> host: close
constexpr UINT WM_MODAL_DLG_STATE = 2052;       // module -> host; lParam 0 opened, else closed
constexpr UINT WM_UNREAD_MSG_NUM = 2054;        // alarm module -> host; lParam = unread count
constexpr UINT WM_REMOTE_CFG_STATE = 2056;      // LAN module -> host; wParam 1 open, 0 closed
constexpr UINT WM_FORCEUP_EXIT_PROCESS = 2058;  // -> host; lParam 1: exit for a forced update
constexpr UINT WM_ACESSTOKEN_LOSS_RELD = 2059;  // host -> launcher: token lost
constexpr UINT WM_MAINFRAME_MOVEEVENT = 2061;   // launcher -> host: moved or resized
constexpr UINT WM_SUB_PROC_NOR = 2062;          // sub-app -> launcher: show the frame again
constexpr UINT WM_MODULE_TAB_LEAVE = 2063;      // launcher -> host
constexpr UINT WM_MODULE_TAB_ENTER = 2064;      // launcher -> host
constexpr UINT WM_MAINFRAME_RAISE = 2065;       // sub-app -> launcher; wParam = application id
constexpr UINT WM_MAINFRAME_MINIMIZED = 2066;   // launcher -> host
constexpr UINT WM_MAINFRAME_RESTORED = 2067;    // launcher -> host
constexpr UINT WM_MODULE_FIRST_SHOW = 2068;     // launcher -> host
constexpr UINT WM_MODULE_STARTED = 2069;        // host -> launcher; wParam app id, lParam window (-1 failed)
constexpr UINT WM_MONITOR_MSIC = 2070;          // host -> launcher; wParam 1/0 alarm sound on/off
constexpr UINT WM_PUSHED_MSG_PRESSED = 2071;    // launcher -> host; wParam = message id
constexpr UINT WM_MODULE_FULLSCREEN = 2072;     // host -> launcher; wParam 1 enter, 0 leave
constexpr UINT WM_MODULE_MOUSE_PRESS = 2073;    // module -> host -> launcher
constexpr UINT WM_ANOTHER_LOGIN = 2074;         // host -> launcher: signed in elsewhere
constexpr UINT WM_SWITCH_TO_SETTINGS = 2075;    // playback module -> host
constexpr UINT WM_SUBAPP_LOG_OVERDUE = 2076;    // sub-app -> launcher; wParam = application id
constexpr UINT WM_FULLSCREEN_TO_LIVE = 2077;    // launcher -> host
constexpr UINT WM_LAN_LOADING_STATE = 2078;     // LAN module -> host; wParam 1 show, else hide
constexpr UINT WM_MODULE_OPENED = 2124;         // launcher -> host, once per process

// Token transfer with WM_COPYDATA: dwData is the tag, wParam the kind,
// lpData the token's UTF-8 bytes (no terminating zero counted in cbData).
constexpr uintptr_t COPYDATA_TOKEN_TAG = 12;
constexpr WPARAM COPYDATA_KIND_TOKEN = 0;
constexpr WPARAM COPYDATA_KIND_REFRESH_TOKEN = 1;
constexpr WPARAM COPYDATA_KIND_ACCESS_TOKEN = 2;
constexpr WPARAM COPYDATA_KIND_TRUST_ACCESS_TOKEN = 3;
