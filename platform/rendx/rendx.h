#pragma once

// The decoder and renderer: streams in the service's stream format
// (tvsstream.h, H.264) in; pictures out, drawn into a native window (an X11
// window id), handed to display and decode callbacks, and as JPEG snapshots.
//
// A port plays one stream:
//   Rendx_GetPort, [Rendx_SetStreamOpenMode], Rendx_OpenStream(header block),
//   [Rendx_SetSecretKey, callbacks, ...], Rendx_Play(window or 0),
//   Rendx_InputData(data blocks)..., Rendx_Stop, Rendx_CloseStream, Rendx_FreePort.
//
// Results: functions returning int give 1 on success and 0 on failure;
// Rendx_GetLastError(port) then gives the reason (RENDX_ERR_*).
//
// Threads
// - Any thread may call any function, on any port.
// - An open stream decodes on a thread of the port's own (the port's thread).
//   The display, decode and encoding-change callbacks come on that thread, and
//   it draws into the window through an X connection of its own. A callback
//   should return quickly (copy what it needs and post it on). Once a
//   real-time stream shows pictures, a whole record that comes while the
//   port's thread has nothing to do is decoded and shown by the thread that
//   gives it, inside Rendx_InputData (no second thread woken per picture): its
//   callbacks then come on that thread, still one at a time and in order.
// - Rendx_InputData never waits: when the source buffer (its size is given to
//   Rendx_OpenStream) cannot take the whole block, it keeps none of it and fails
//   with RENDX_ERR_BUFFER_FULL.
// - Rendx_Stop, Rendx_CloseStream, Rendx_FreePort and the three callback
//   setters wait until a callback of the port that is running returns; once
//   they return, no callback of the kind they end comes any more (none at all
//   after Rendx_Stop, Rendx_CloseStream and Rendx_FreePort). Called from inside
//   one of the port's own callbacks they do not wait (that could never end):
//   the running callback is then the last.
//
// Ownership: buffers handed to callbacks belong to the port. The picture of the
// decode callback (packed I420: Y of nWidth x nHeight, U at nWidth * nHeight,
// V at nWidth * nHeight * 5 / 4) lies in one of a few buffers of the port, one
// per picture size used last; its content changes with every picture of its
// size. Its address stays valid until pictures of two other sizes have come
// after it (or Rendx_FreePort), so a reader may keep the newest picture's
// address. Ports without a decode callback make no such copy.

#if defined(RENDX_LIBRARY)
#define RENDX_EXPORT __attribute__((visibility("default")))
#else
#define RENDX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define RENDX_MAX_PORT 500

// Stream open modes.
#define RENDX_STREAM_REALTIME 0 // live: every picture is shown as soon as it is decoded
#define RENDX_STREAM_FILE 1     // recordings: pictures are shown at their stream time, scaled by the speed

// Frame types (nType).
#define RENDX_FRAME_VIDEO_I420 3    // picture, 4:2:0 (decode callback: Y, then U, then V, no padding)
#define RENDX_FRAME_AUDIO_PCM16 101 // sound: 8 kHz 16-bit mono samples

// Private-data kinds of Rendx_RenderPrivateData (other bits are accepted and ignored).
#define RENDX_PRIVATE_BOXES 0x01 // the intelligent-analysis boxes of the stream

// Error codes of Rendx_GetLastError. 34 is relied on by callers.
#define RENDX_ERR_NONE 0
#define RENDX_ERR_PARAMETER 1      // an argument is out of range or null
#define RENDX_ERR_ORDER 2          // call out of order (no stream open, not playing, speed at its limit)
#define RENDX_ERR_PORT 3           // no such port, or no free port left
#define RENDX_ERR_MEMORY 4         // out of memory
#define RENDX_ERR_HEADER 5         // the header block is not a stream header this decoder plays
#define RENDX_ERR_DECODER 6        // the video decoder could not be set up
#define RENDX_ERR_BUFFER_FULL 7    // the source buffer cannot take the block
#define RENDX_ERR_NO_PICTURE 8     // no picture has been decoded (or shown) yet
#define RENDX_ERR_SECRET_KEY 9     // the stream is encrypted and the key is missing or wrong
#define RENDX_ERR_JPEG 10          // the picture could not be compressed
#define RENDX_ERR_NOT_SUPPORTED 11 // a mode, key type or region this decoder does not offer
#define RENDX_ERR_BUFFER_SMALL 34  // the caller's buffer is too small (e.g. the picture grew)

typedef unsigned long RENDX_HWND; // X11 window id; 0 = no window

// The picture shown, in the decoder's own planes (no copy is made for this
// callback): Y at pBuf, nStrideY bytes a line; U and V at pU and pV, half the
// width and height, nStrideUV bytes a line. Valid during the callback only.
typedef struct RENDX_DISPLAY_INFO {
    int nPort;
    char* pBuf;   // Y plane
    int nBufLen;  // bytes of the Y plane (nStrideY * nHeight)
    int nWidth;
    int nHeight;
    int nStamp;   // ms of the picture since the stream's start time
    int nType;    // RENDX_FRAME_VIDEO_I420
    void* pUser;  // as given to Rendx_SetDisplayCallBackEx
    char* pU;
    char* pV;
    int nStrideY;
    int nStrideUV;
} RENDX_DISPLAY_INFO;

typedef struct RENDX_FRAME_INFO {
    int nWidth;            // pictures only
    int nHeight;
    int nStamp;            // ms since the stream's start time
    int nType;             // RENDX_FRAME_VIDEO_I420 or RENDX_FRAME_AUDIO_PCM16
    int nFrameRate;        // from the stream header
    unsigned int dwFrameNum; // serial number of the picture on this port, from 1
} RENDX_FRAME_INFO;

typedef struct RENDX_SYSTEM_TIME {
    unsigned int dwYear, dwMon, dwDay, dwHour, dwMin, dwSec, dwMs; // local time
} RENDX_SYSTEM_TIME;

typedef struct RENDX_RECT {
    int left, top, right, bottom; // picture pixels; right and bottom exclusive
} RENDX_RECT;

// Every picture shown (drawn into the window, or due, when there is none).
typedef void (*RENDX_DISPLAY_CB)(RENDX_DISPLAY_INFO* pstDisplayInfo);
// Every decoded picture, and every sound block, as soon as it is decoded.
typedef void (*RENDX_DECODE_CB)(int nPort, char* pBuf, int nSize, RENDX_FRAME_INFO* pFrameInfo, void* pUser,
    void* pReserved);
// The stream's coding changed: the picture size differs from the picture
// before, or the stream is encrypted and the key set is missing or wrong (then
// Rendx_GetLastError gives RENDX_ERR_SECRET_KEY). Once per change.
typedef void (*RENDX_ENCTYPE_CHANGE_CB)(int nPort, void* pUser);

// Ports.
RENDX_EXPORT int Rendx_GetPort(int* pPort); // *pPort = the new port, or -1 on failure
RENDX_EXPORT int Rendx_FreePort(int nPort);  // stops and closes what is still open
RENDX_EXPORT int Rendx_GetPortCount(void);   // ports taken and not yet freed (leak checks)

// Streams. The mode can be set until Rendx_Play. The header block is the
// stream's 48-byte header; nBufPoolSize is the source buffer in bytes
// (64 KiB..64 MiB; it bounds the memory the port holds for stream data).
RENDX_EXPORT int Rendx_SetStreamOpenMode(int nPort, int nMode);
RENDX_EXPORT int Rendx_OpenStream(int nPort, const char* pFileHeadBuf, unsigned int nSize,
    unsigned int nBufPoolSize);
RENDX_EXPORT int Rendx_CloseStream(int nPort);
// Data blocks as they come: any slice of the record stream, records may span
// blocks. Kept in the source buffer until the port's thread decodes them.
RENDX_EXPORT int Rendx_InputData(int nPort, const char* pBuf, unsigned int nSize);
// Drops buffered data and pictures not shown yet; decoding resumes at the next key frame.
RENDX_EXPORT int Rendx_ResetSourceBuffer(int nPort);
// Key type 1: pSecretKey is the camera's verification code as zero-terminated
// text in a buffer of at least 128 bytes; nKeyLen is the key length in bits
// (128). An empty text clears the key. Takes effect at the next record.
RENDX_EXPORT int Rendx_SetSecretKey(int nPort, int nKeyType, const char* pSecretKey, int nKeyLen);

// Playing. Rendx_Play starts decoding and showing (again after Rendx_Stop);
// called while playing it only changes the window. hWnd 0 decodes and calls
// back without drawing. Pictures are scaled to the window's current size.
RENDX_EXPORT int Rendx_Play(int nPort, RENDX_HWND hWnd);
RENDX_EXPORT int Rendx_Stop(int nPort); // drops buffered data; the stream stays open
RENDX_EXPORT int Rendx_Pause(int nPort, int nPause);
// Speed of file mode: each call doubles (Fast) or halves (Slow) it, within 1/16..16.
RENDX_EXPORT int Rendx_Fast(int nPort);
RENDX_EXPORT int Rendx_Slow(int nPort);
// Region 0 is the window: the part of the picture it shows (null: all of it).
// hDestWnd and bEnable are for further regions, which this decoder does not offer.
RENDX_EXPORT int Rendx_SetDisplayRegion(int nPort, int nRegionNum, const RENDX_RECT* pSrcRect,
    RENDX_HWND hDestWnd, int bEnable);
// Draws (bTrue 1) or hides (0) the private-data kinds of nIntelType in the window.
RENDX_EXPORT int Rendx_RenderPrivateData(int nPort, int nIntelType, int bTrue);
// Accepted; this decoder keeps no pre-record data.
RENDX_EXPORT int Rendx_SetPreRecordFlag(int nPort, int bFlag);
// 1: pictures that decoded with errors are not shown.
RENDX_EXPORT int Rendx_SkipErrorData(int nPort, int bSkip);

// Callbacks (null ends them). pDest and nDestSize of the decode callback must
// be null and 0: pictures stay in the port's buffer.
RENDX_EXPORT int Rendx_SetDisplayCallBackEx(int nPort, RENDX_DISPLAY_CB cb, void* pUser);
RENDX_EXPORT int Rendx_SetDecCallBackExMend(int nPort, RENDX_DECODE_CB cb, char* pDest, int nDestSize,
    void* pUser);
RENDX_EXPORT int Rendx_SetEncTypeChangeCallBack(int nPort, RENDX_ENCTYPE_CHANGE_CB cb, void* pUser);

// The picture: size of the newest decoded picture; JPEG and time of the
// picture on screen (the last one shown).
RENDX_EXPORT int Rendx_GetPictureSize(int nPort, int* pWidth, int* pHeight);
RENDX_EXPORT int Rendx_GetJPEG(int nPort, unsigned char* pJpeg, unsigned int nBufSize, unsigned int* pJpegSize);
RENDX_EXPORT int Rendx_GetSystemTime(int nPort, RENDX_SYSTEM_TIME* pstSystemTime);
// The same time packed: bits 31-26 year - 2000, 25-22 month, 21-17 day,
// 16-12 hour, 11-6 minute, 5-0 second; 0xFFFFFFFF when there is none.
RENDX_EXPORT unsigned int Rendx_GetSpecialData(int nPort);

// Sound of one port at a time: Rendx_PlaySound moves it to nPort.
RENDX_EXPORT int Rendx_PlaySound(int nPort);
RENDX_EXPORT int Rendx_StopSound(void);

// The reason of the port's last failure (for an invalid port: of this thread's
// last call that named one).
RENDX_EXPORT int Rendx_GetLastError(int nPort);

#ifdef __cplusplus
}
#endif
