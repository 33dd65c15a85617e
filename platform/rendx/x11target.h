#pragma once

// Draws a port's pictures into a native X11 window. Used by the thread that
// holds the port's worker only (one at a time, handed over under its lock); draws through the ports' shared connection (X11Connection: drawing
// never touches the application's connection or its event loop) with a GC
// and shared-memory images of its own where the server offers them. The
// window belongs to someone else and may go away at any time: X errors of
// this target's requests are recorded, never fatal, and a vanished window is
// simply no longer drawn into.
//
// The connection's events are read by XCB, not Xlib: sending a picture
// already reads whatever the server has sent by then, so while pictures come
// their events cost no read of their own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "picturescaler.h"
#include "tvsstream.h"

struct AVFrame;
struct _XDisplay;
struct _XGC;
struct _XImage;
struct xcb_connection_t;
class X11Connection;

class X11Target
{
public:
    X11Target();
    ~X11Target();
    X11Target(const X11Target&) = delete;
    X11Target& operator=(const X11Target&) = delete;

    // 0 detaches. False when there is no X server. The window's state is
    // asked for and taken later, at the first draw or by processEvents: a
    // window that is no more or has a visual without 16- or 32-bit true
    // colour is then dropped (hasWindow false).
    bool setWindow(unsigned long window);
    bool hasWindow() const { return m_window != 0 && !m_gone; }

    // Scales the crop of picture (YUV) to the window's current size and puts
    // it there, with boxes (thousandths of the picture) drawn on top. With
    // mayDrop, a picture that would have to wait for the X server (still busy
    // with the earlier ones) is not drawn at all: false then, and a later
    // draw catches up; and its put may share a flush with other windows'
    // (X11Connection::flushShared). Without it the draw waits for the server.
    bool draw(const AVFrame* picture, const CropRect& crop, const std::vector<tvs::TvsOverlayBox>* boxes,
        bool mayDrop = false);

    // A picture still being decoded: its rows above sourceRows are final.
    // They are scaled and converted now, while they are in the core's cache,
    // into the image the next draw puts, and that draw then only puts it (the
    // same picture, crop and image). first starts a picture. Where that image
    // is not free yet, or the scaler takes another route, nothing is done
    // here and draw converts the picture whole.
    void drawRows(const AVFrame* picture, const CropRect& crop, int sourceRows, bool first);
    void dropRows() { m_early = Early(); }

    // The rest of the images the pictures rotate through, made once the
    // first one's picture is out: a new window's (or size's) first picture
    // waits for one image only. Up to count images (two: the least with
    // which a put need not wait for the one before), then the rest.
    bool wantsSurfaces(int count = kShmSurfaces) const
    {
        return m_useShm && m_surfaceCount > 0 && m_surfaceCount < std::min(count, kShmSurfaces);
    }
    void growSurfaces(int count = kShmSurfaces);

    // Reads the connection's events; true when the window wants its picture
    // again (exposed, resized, mapped).
    bool processEvents();

    // An error of this target's requests (from the connection).
    void noteError(int errorCode);
    // Whether the request of this XCB sequence number was one of this
    // target's latest (errors that name no resource of ours).
    bool sentRequest(uint32_t sequence) const;
    // The target whose thread is in one of its calls, null none: errors read
    // by an Xlib round trip that name no resource go there.
    static X11Target* current();

private:
    friend class X11Connection;
    bool openDisplay();
    void noteSent(unsigned int sequence);
    void releaseWindow();
    // Asks for the window's state and waits for it; false when it is gone.
    bool refreshAttributes();
    // The window's attributes and geometry, asked together (one round trip),
    // and taken: with wait, waiting for them; without, false while they have
    // not come.
    void askAttributes();
    bool takeAttributes(bool wait);
    void* visualOf(uint32_t id) const; // a Visual of the display
    // Takes the answer to setWindow's question and sets the window up for
    // drawing; false (without wait) while it has not come.
    bool finishSetUp(bool wait);
    // The window's viewability without a round trip: asked with a put, the
    // answer taken from what a later flush read.
    void askViewable();
    void takeViewable();
    struct Surface {
        _XImage* image = nullptr;
        void* shmInfo = nullptr;      // XShmSegmentInfo; null for a plain image
        std::vector<uint8_t> pixels;  // a plain image's data
        bool inFlight = false;        // the server may still be reading it
        uint64_t put = 0;             // number of its last put
    };
    // Images for width x height (a shared-memory one first, the others by
    // growSurfaces); shared-memory ones are attached, and want a round trip
    // to know whether the server took them.
    void makeSurfaces(int width, int height);
    bool ensureSurfaces(int width, int height);
    // The first of a rotation takes a segment readied ahead where there is one.
    bool createSurface(Surface* s, int width, int height, bool first = false);
    bool surfaceMatchesFormat(const Surface& s) const;
    void releaseSurfaces();
    bool checkErrors();
    // Handles the events XCB holds; with fromSocket, first reads what the
    // server has sent (one read, never waiting). Window changes into m_again.
    void readEvents(bool fromSocket);
    void handleEvent(const void* event); // an xcb_generic_event_t
    void noteCompletion(unsigned long segment);
    void drawBoxes(_XImage* image, const std::vector<tvs::TvsOverlayBox>& boxes, const CropRect& crop,
        int pictureWidth, int pictureHeight);

    // A picture's rows converted by drawRows ahead of its draw.
    struct Early {
        bool active = false;
        _XImage* image = nullptr; // the image they went into
        uint64_t images = 0;      // of this set of images (m_imagesMade)
        const uint8_t* data[3] = {};
        int linesize[3] = {};
        int width = 0, height = 0, format = -1;
        CropRect crop;
        int next = 0; // the image's rows made so far
        bool samePicture(const AVFrame* picture) const;
    };
    Early m_early;
    uint64_t m_imagesMade = 0; // counts the sets of images made (releaseSurfaces ends one)
    static CropRect clampCrop(const CropRect& requested, const AVFrame* picture);

    X11Connection* m_connection = nullptr;
    _XDisplay* m_display = nullptr;    // m_connection's
    xcb_connection_t* m_xcb = nullptr; // m_display's, which no longer reads events itself
    // The windows' events and questions (X11Connection::windows()); their
    // sequence numbers (m_attributesAsked, m_answeredAt...) are this one's.
    xcb_connection_t* m_windows = nullptr;
    std::vector<uint8_t> m_inbox;      // events handed to us, guarded by m_connection's lock
    std::vector<uint8_t> m_events;     // taken from m_inbox; port thread only
    // Sequence numbers of our latest requests sent through XCB.
    static constexpr int kSentKept = 8;
    std::atomic<uint32_t> m_sent[kSentKept] = {};
    int m_sentNext = 0;
    unsigned long m_window = 0;
    bool m_gone = false;
    bool m_settingUp = false;           // setWindow's question not yet answered
    unsigned int m_attributesAsked = 0; // sequence numbers of the question
    unsigned int m_geometryAsked = 0;
    uint32_t m_answeredAt = 0;          // the latest answer's sequence number
    _XGC* m_gc = nullptr;
    uint32_t m_gcId = 0;
    void* m_visual = nullptr;
    int m_depth = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_viewable = false;
    int m_pixelFormat = -1; // AVPixelFormat of the window's pixels, -1 unsupported
    std::chrono::steady_clock::time_point m_attributesAt;
    unsigned int m_viewableRequest = 0; // asked and not yet answered, 0 none
    bool m_unflushed = false;           // a request waits in XCB's buffer
    // When the connection was last read: a put's flush reads what has come.
    std::chrono::steady_clock::time_point m_readAt;

    bool m_again = false;      // an event asked for the picture again
    int m_droppedInRow = 0;    // pictures not drawn since the last one drawn
    bool m_shmAvailable = false;
    int m_completionType = -1; // event type of MIT-SHM's put completion
    bool m_useShm = false;
    // Shared-memory images rotate, so the server reads one while the next is
    // drawn. The server reports every second finished put with an event (it
    // does the puts in order, so one report covers the put before too); a
    // round trip is needed only when the image due next has not come back.
    static constexpr int kShmSurfaces = 3;
    uint64_t m_puts = 0;
    Surface m_surfaces[kShmSurfaces];
    int m_surfaceCount = 0;
    int m_nextSurface = 0;

    PictureScaler m_scaler; // port thread only
    std::atomic<int> m_errorCode{0}; // last X error on this connection, 0 none
};
