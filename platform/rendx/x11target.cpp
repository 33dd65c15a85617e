#include "x11target.h"

#include "shmsegmentstash.h"
#include "x11connection.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/shm.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

thread_local X11Target* t_current = nullptr;

// Marks the target whose thread is in one of its calls.
struct CurrentTarget {
    explicit CurrentTarget(X11Target* t) : previous(t_current) { t_current = t; }
    ~CurrentTarget() { t_current = previous; }
    X11Target* previous;
};

constexpr auto kAttributesCadence = std::chrono::milliseconds(1000);
// Without a put for this long, a draw reads the connection itself.
constexpr auto kReadCadence = std::chrono::milliseconds(100);
constexpr int kMaxDroppedInRow = 2;

} // namespace

X11Target::X11Target() = default;

X11Target::~X11Target()
{
    if (!m_connection)
        return;
    CurrentTarget current(this);
    // Our last requests' errors are collected while they still reach us.
    releaseWindow();
    m_connection->removeTarget(this);
}

X11Target* X11Target::current()
{
    return t_current;
}

void X11Target::noteError(int errorCode)
{
    m_errorCode.store(errorCode);
}

void X11Target::noteSent(unsigned int sequence)
{
    m_sent[m_sentNext].store(uint32_t(sequence));
    m_sentNext = (m_sentNext + 1) % kSentKept;
}

bool X11Target::sentRequest(uint32_t sequence) const
{
    for (const std::atomic<uint32_t>& sent : m_sent)
        if (sequence != 0 && sent.load() == sequence)
            return true;
    return false;
}

bool X11Target::openDisplay()
{
    if (m_connection)
        return true;
    m_connection = X11Connection::get();
    if (!m_connection)
        return false;
    m_display = m_connection->display();
    m_xcb = m_connection->xcb();
    m_windows = m_connection->windows();
    m_shmAvailable = m_connection->shmAvailable();
    m_useShm = m_shmAvailable;
    m_completionType = m_connection->completionType();
    m_connection->addTarget(this);
    return true;
}

bool X11Target::checkErrors()
{
    return m_errorCode.exchange(0) == 0;
}

bool X11Target::setWindow(unsigned long window)
{
    if (window == m_window && !m_gone)
        return true;
    CurrentTarget current(this);
    releaseWindow();
    if (window == 0)
        return true;
    if (!openDisplay())
        return false;
    m_window = window;
    m_gone = false;
    m_connection->claim(uint32_t(m_window), this);
    // Its events first, so that no change after the answer below goes
    // unseen (both on the windows' connection, in that order). The answer is
    // taken when the first picture is drawn (or a look at the events finds
    // it): the round trip goes on while the stream's first picture is decoded.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
    const unsigned int selected =
        xcb_change_window_attributes(m_windows, uint32_t(m_window), XCB_CW_EVENT_MASK, &mask).sequence;
    if (m_windows == m_xcb)
        noteSent(selected);
    askAttributes();
    xcb_flush(m_windows);
    m_settingUp = true;
    return true;
}

bool X11Target::finishSetUp(bool wait)
{
    if (!m_settingUp)
        return true;
    if (!takeAttributes(wait))
        return false;
    m_settingUp = false;
    if (m_gone)
        return true;
    if (m_pixelFormat < 0) {
        releaseWindow(); // nothing we can draw in
        return true;
    }
    // Requests without a round trip: their errors reach us with a later
    // picture (a window gone, a segment the server cannot attach).
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    m_gcId = uint32_t(XGContextFromGC(m_gc));
    m_connection->claim(m_gcId, this);
    if (m_viewable && m_width >= 2 && m_height >= 2)
        makeSurfaces(m_width, m_height);
    XFlush(m_display);
    return true;
}

void X11Target::releaseWindow()
{
    if (!m_connection)
        return;
    if (m_settingUp) {
        xcb_discard_reply(m_windows, m_attributesAsked);
        xcb_discard_reply(m_windows, m_geometryAsked);
        m_settingUp = false;
    }
    releaseSurfaces();
    // Another port may draw into the same window: its events stay selected.
    if (m_window && !m_gone && !m_connection->claimedByOthers(uint32_t(m_window), this)) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_windows, uint32_t(m_window), XCB_CW_EVENT_MASK, &none);
    }
    if (m_gc) {
        XFreeGC(m_display, m_gc);
    }
    if (m_window && m_windows != m_xcb) {
        // The window's events sent so far are in before they are dropped.
        std::free(xcb_get_input_focus_reply(m_windows, xcb_get_input_focus(m_windows), nullptr));
    }
    if (m_window || m_gc) {
        XSync(m_display, False);
        // Events of the old window must not count for a new one.
        m_connection->takeEvents(this, false, &m_events);
        if (m_window)
            m_connection->unclaim(uint32_t(m_window), this);
        if (m_gc)
            m_connection->unclaim(m_gcId, this);
    }
    m_gc = nullptr;
    m_gcId = 0;
    checkErrors();
    if (m_viewableRequest) {
        xcb_discard_reply(m_windows, m_viewableRequest);
        m_viewableRequest = 0;
    }
    m_window = 0;
    m_gone = false;
    m_again = false;
    m_width = m_height = 0;
}

bool X11Target::refreshAttributes()
{
    askAttributes();
    takeAttributes(true);
    return !m_gone;
}

void X11Target::askAttributes()
{
    m_attributesAt = std::chrono::steady_clock::now();
    m_attributesAsked = xcb_get_window_attributes(m_windows, uint32_t(m_window)).sequence;
    m_geometryAsked = xcb_get_geometry(m_windows, uint32_t(m_window)).sequence;
}

bool X11Target::takeAttributes(bool wait)
{
    void* attributesReply = nullptr;
    void* geometryReply = nullptr;
    xcb_generic_error_t* attributesError = nullptr;
    xcb_generic_error_t* geometryError = nullptr;
    if (wait) {
        xcb_flush(m_windows);
        attributesReply = xcb_wait_for_reply(m_windows, m_attributesAsked, &attributesError);
        geometryReply = xcb_wait_for_reply(m_windows, m_geometryAsked, &geometryError);
    } else {
        // What has come is read (events stay with their targets, taken after
        // the answer); the answers come in order: the geometry's is the later one.
        m_connection->readWindows();
        if (!xcb_poll_for_reply(m_windows, m_geometryAsked, &geometryReply, &geometryError))
            return false;
        if (!xcb_poll_for_reply(m_windows, m_attributesAsked, &attributesReply, &attributesError))
            attributesReply = xcb_wait_for_reply(m_windows, m_attributesAsked, &attributesError);
    }
    const auto* attributes = static_cast<const xcb_get_window_attributes_reply_t*>(attributesReply);
    const auto* geometry = static_cast<const xcb_get_geometry_reply_t*>(geometryReply);
    if (!attributes || !geometry) {
        m_gone = true; // BadWindow, or a connection that broke
    } else {
        // Events older than these answers no longer tell the window's state.
        m_answeredAt = m_geometryAsked;
        m_width = geometry->width;
        m_height = geometry->height;
        m_viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        Visual* visual = static_cast<Visual*>(visualOf(attributes->visual));
        if (visual != m_visual || geometry->depth != m_depth) {
            releaseSurfaces();
            m_visual = visual;
            m_depth = geometry->depth;
            m_pixelFormat = -1;
            if (visual && visual->c_class == TrueColor) {
                const Visual* v = visual;
                if ((m_depth == 24 || m_depth == 32) && v->red_mask == 0xff0000 && v->green_mask == 0xff00
                    && v->blue_mask == 0xff)
                    m_pixelFormat = m_depth == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
                else if (m_depth == 16 && v->red_mask == 0xf800 && v->green_mask == 0x7e0 && v->blue_mask == 0x1f)
                    m_pixelFormat = AV_PIX_FMT_RGB565LE;
            }
        }
    }
    std::free(attributesReply);
    std::free(geometryReply);
    std::free(attributesError);
    std::free(geometryError);
    return true;
}

void* X11Target::visualOf(uint32_t id) const
{
    for (int s = 0; s < ScreenCount(m_display); ++s) {
        const Screen* screen = ScreenOfDisplay(m_display, s);
        for (int d = 0; d < screen->ndepths; ++d) {
            const Depth& depth = screen->depths[d];
            for (int v = 0; v < depth.nvisuals; ++v) {
                if (depth.visuals[v].visualid == id)
                    return &depth.visuals[v];
            }
        }
    }
    return nullptr;
}

void X11Target::askViewable()
{
    m_attributesAt = std::chrono::steady_clock::now();
    m_viewableRequest = xcb_get_window_attributes(m_windows, uint32_t(m_window)).sequence;
    if (m_windows == m_xcb) {
        noteSent(m_viewableRequest);
        m_unflushed = true;
    } else {
        xcb_flush(m_windows);
    }
}

void X11Target::takeViewable()
{
    if (!m_viewableRequest)
        return;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // On the drawing connection a put's flush has read what came; the
    // windows' connection is read here.
    if (m_windows != m_xcb)
        m_connection->readWindows();
    if (!xcb_poll_for_reply(m_windows, m_viewableRequest, &reply, &error))
        return; // not here yet
    m_viewableRequest = 0;
    // Taken before the events XCB holds: those that came after the answer
    // then count last.
    if (reply)
        m_viewable = static_cast<xcb_get_window_attributes_reply_t*>(reply)->map_state == XCB_MAP_STATE_VIEWABLE;
    else if (error && (error->error_code == BadWindow || error->error_code == BadDrawable))
        m_gone = true;
    std::free(reply);
    std::free(error);
}

void X11Target::releaseSurfaces()
{
    bool shm = false;
    for (int i = 0; i < m_surfaceCount; ++i) {
        if (m_surfaces[i].shmInfo) {
            XShmDetach(m_display, static_cast<XShmSegmentInfo*>(m_surfaces[i].shmInfo));
            shm = true;
        }
    }
    if (shm) {
        // The server must be done with the segments before they go.
        XSync(m_display, False);
        checkErrors();
    }
    for (int i = 0; i < m_surfaceCount; ++i) {
        Surface& s = m_surfaces[i];
        if (s.shmInfo) {
            auto* info = static_cast<XShmSegmentInfo*>(s.shmInfo);
            m_connection->unclaim(uint32_t(info->shmseg), this);
            XDestroyImage(s.image);
            shmdt(info->shmaddr);
            delete info;
        } else if (s.image) {
            s.image->data = nullptr; // ours, in pixels
            XDestroyImage(s.image);
        }
        s = Surface();
    }
    m_surfaceCount = 0;
    m_early = Early();
    ++m_imagesMade; // an image made later may have a gone one's address
    m_nextSurface = 0;
}

bool X11Target::createSurface(Surface* s, int width, int height, bool first)
{
    Visual* visual = static_cast<Visual*>(m_visual);
    if (m_useShm) {
        // Attached here, checked by the caller's round trip (one for all).
        auto* info = new XShmSegmentInfo{};
        s->image = XShmCreateImage(m_display, visual, unsigned(m_depth), ZPixmap, nullptr, info, unsigned(width),
            unsigned(height));
        if (s->image) {
            // The first image takes a segment readied by an earlier window:
            // the first picture is written into it.
            const size_t size = size_t(s->image->bytes_per_line) * size_t(height);
            ShmSegmentStash::Segment segment = first ? ShmSegmentStash::take(size) : ShmSegmentStash::fresh(size);
            bool attached = false;
            if (segment.valid()) {
                info->shmid = segment.id;
                info->shmaddr = segment.address;
                s->image->data = info->shmaddr;
                info->readOnly = False;
                attached = XShmAttach(m_display, info);
                if (attached)
                    m_connection->claim(uint32_t(info->shmseg), this);
            }
            if (attached) {
                s->shmInfo = info;
                return true;
            }
            ShmSegmentStash::release(&segment);
            XDestroyImage(s->image);
            s->image = nullptr;
        }
        delete info;
        return false;
    }
    s->image = XCreateImage(m_display, visual, unsigned(m_depth), ZPixmap, 0, nullptr, unsigned(width),
        unsigned(height), 32, 0);
    if (!s->image)
        return false;
    s->pixels.assign(size_t(s->image->bytes_per_line) * size_t(height), 0);
    s->image->data = reinterpret_cast<char*>(s->pixels.data());
    return true;
}

bool X11Target::surfaceMatchesFormat(const Surface& s) const
{
    const int bits = m_pixelFormat == AV_PIX_FMT_RGB565LE ? 16 : 32;
    return s.image->bits_per_pixel == bits && s.image->byte_order == LSBFirst;
}

void X11Target::makeSurfaces(int width, int height)
{
    releaseSurfaces();
    if (m_useShm) {
        // One now; the others once its first picture is out (growSurfaces).
        if (createSurface(&m_surfaces[0], width, height, true))
            m_surfaceCount = 1;
        if (m_surfaceCount == 0)
            m_useShm = false; // no segments: plain images from now on
    }
    if (!m_useShm && createSurface(&m_surfaces[0], width, height))
        m_surfaceCount = 1;
    // The server's pixel layout, not only the visual, decides the conversion.
    if (m_surfaceCount > 0 && !surfaceMatchesFormat(m_surfaces[0])) {
        releaseSurfaces();
        m_pixelFormat = -1;
    }
}

bool X11Target::ensureSurfaces(int width, int height)
{
    if (m_surfaceCount > 0 && m_surfaces[0].image->width == width && m_surfaces[0].image->height == height)
        return true;
    makeSurfaces(width, height);
    if (m_surfaceCount > 0 && m_surfaces[0].shmInfo) {
        // One round trip checks every attach.
        XSync(m_display, False);
        if (!checkErrors()) {
            releaseSurfaces();
            checkErrors();
            m_useShm = false; // a remote server: plain images from now on
            makeSurfaces(width, height);
        }
    }
    return m_surfaceCount > 0;
}

void X11Target::noteCompletion(unsigned long segment)
{
    uint64_t done = 0;
    for (int i = 0; i < m_surfaceCount; ++i) {
        auto* info = static_cast<XShmSegmentInfo*>(m_surfaces[i].shmInfo);
        if (info && info->shmseg == segment)
            done = m_surfaces[i].put;
    }
    for (int i = 0; i < m_surfaceCount; ++i) {
        if (m_surfaces[i].put <= done)
            m_surfaces[i].inFlight = false;
    }
}

void X11Target::readEvents(bool fromSocket)
{
    m_connection->takeEvents(this, fromSocket, &m_events);
    for (size_t at = 0; at + X11Connection::kEventSize <= m_events.size(); at += X11Connection::kEventSize)
        handleEvent(m_events.data() + at);
}

void X11Target::handleEvent(const void* data)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(data);
    const int type = event->response_type & 0x7f;
    if (type == 0) { // an error of a request sent through XCB
        noteError(reinterpret_cast<const xcb_generic_error_t*>(event)->error_code);
        return;
    }
    if (type == m_completionType) {
        noteCompletion(reinterpret_cast<const xcb_shm_completion_event_t*>(event)->shmseg);
        return;
    }
    // The window's state as of an answer taken since is not overwritten.
    if (type != XCB_EXPOSE && m_answeredAt && int32_t(event->full_sequence - m_answeredAt) < 0)
        return;
    switch (type) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->window == m_window && (e->width != m_width || e->height != m_height)) {
            m_width = e->width;
            m_height = e->height;
            m_again = true;
        }
        break;
    }
    case XCB_EXPOSE: {
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        // Only a viewable window is exposed: also after its parent was
        // shown again, which sends the window itself nothing else.
        if (e->window == m_window) {
            m_viewable = true;
            m_again = m_again || e->count == 0;
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == m_window) {
            m_viewable = true;
            m_again = true;
        }
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == m_window)
            m_viewable = false;
        break;
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_window)
            m_gone = true;
        break;
    default:
        break;
    }
}

bool X11Target::processEvents()
{
    if (!m_display || !m_window)
        return false;
    CurrentTarget current(this);
    if (m_settingUp) {
        // Answered: the window wants its picture.
        if (!finishSetUp(false))
            return false;
        readEvents(true);
        m_again = false;
        return hasWindow();
    }
    takeViewable();
    readEvents(true);
    m_readAt = std::chrono::steady_clock::now();
    const bool again = m_again;
    m_again = false;
    if (!checkErrors() && !refreshAttributes())
        return false;
    return again && !m_gone;
}

bool X11Target::draw(const AVFrame* picture, const CropRect& requested, const std::vector<tvs::TvsOverlayBox>* boxes,
    bool mayDrop)
{
    // Rows converted ahead stand for this draw only, whichever way it ends.
    const Early early = m_early;
    m_early = Early();
    if (!hasWindow() || !picture || picture->width < 2 || picture->height < 2)
        return true;
    CurrentTarget current(this);
    finishSetUp(true);
    if (!hasWindow())
        return true;
    const auto now = std::chrono::steady_clock::now();
    // Whatever way this returns, a request asked for goes out.
    struct FlushAtEnd {
        X11Target* t;
        ~FlushAtEnd()
        {
            if (t->m_unflushed && t->m_display) {
                xcb_flush(t->m_xcb);
                t->m_unflushed = false;
            }
        }
    } flushAtEnd{this};
    // Viewability can change without an event of this window (a parent
    // hidden), so it is asked for now and then. With shared-memory puts the
    // answer rides along with the pictures; plain puts go through Xlib,
    // whose round trip here also settles its own requests.
    if (m_useShm) {
        takeViewable();
        if (now - m_attributesAt > kAttributesCadence && !m_viewableRequest)
            askViewable();
    } else if (now - m_attributesAt > kAttributesCadence && !refreshAttributes()) {
        return true;
    }
    // The window's events and the server's completions: while pictures come,
    // those the last put's flush read; else (hidden window, slow stream) a
    // read of their own.
    const bool read = now - m_readAt > kReadCadence;
    readEvents(read);
    if (read)
        m_readAt = now;
    if (m_gone)
        return true;
    if (!m_viewable || m_width < 2 || m_height < 2 || m_pixelFormat < 0)
        return true;
    if (!ensureSurfaces(m_width, m_height))
        return true;
    Surface& surface = m_surfaces[m_nextSurface];
    if (surface.inFlight && !read)
        readEvents(true); // its completion may have come since the last flush
    // Dropping is bounded, so that a server which never reports completions
    // still gets pictures, at the pace of a round trip.
    if (surface.inFlight && mayDrop && m_droppedInRow < kMaxDroppedInRow) {
        ++m_droppedInRow;
        return false;
    }
    m_droppedInRow = 0;
    if (surface.inFlight) {
        // The server is behind: wait until it has done every put so far.
        // Its completions are queued by then: read them, so that none is
        // taken later for a put made after it.
        XSync(m_display, False);
        readEvents(false);
        for (int i = 0; i < m_surfaceCount; ++i)
            m_surfaces[i].inFlight = false;
    }
    _XImage* image = surface.image;
    // The window's size as of the surfaces: events read above may have
    // changed it since, and then ask for the picture again.
    const int width = image->width, height = image->height;

    const CropRect crop = clampCrop(requested, picture);
    // Made while it was decoded (a picture the decoder flagged may have been
    // mended after its rows were handed over), or now.
    const bool made = early.active && early.images == m_imagesMade && early.image == image && early.next == height
        && early.samePicture(picture)
        && early.crop.x == crop.x && early.crop.y == crop.y && early.crop.w == crop.w && early.crop.h == crop.h
        && !picture->decode_error_flags && !(picture->flags & AV_FRAME_FLAG_CORRUPT);
    if (!made
        && !m_scaler.convert(picture, crop, reinterpret_cast<uint8_t*>(image->data), image->bytes_per_line, width,
            height, m_pixelFormat))
        return true;
    if (boxes && !boxes->empty())
        drawBoxes(image, *boxes, crop, picture->width, picture->height);

    if (surface.shmInfo) {
        const auto* info = static_cast<const XShmSegmentInfo*>(surface.shmInfo);
        surface.put = ++m_puts;
        // The image due next is the oldest of the three: the report of its
        // put or of the one after it has come with a later put's flush.
        const uint8_t report = surface.put % 2 == 0;
        noteSent(xcb_shm_put_image(m_xcb, uint32_t(m_window), m_gcId, uint16_t(width), uint16_t(height), 0, 0,
            uint16_t(width), uint16_t(height), 0, 0, uint8_t(image->depth), XCB_IMAGE_FORMAT_Z_PIXMAP, report,
            uint32_t(info->shmseg), 0)
                     .sequence);
        surface.inFlight = true;
        // A live picture goes out with the flushes of the other windows'
        // pictures; a window's first picture, and pictures that are waited
        // for, go out at once.
        if (mayDrop && m_puts > 1)
            m_connection->flushShared();
        else
            xcb_flush(m_xcb);
        m_unflushed = false;
    } else {
        XPutImage(m_display, m_window, m_gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFlush(m_display);
    }
    m_nextSurface = (m_nextSurface + 1) % m_surfaceCount;
    m_again = false; // the events read above are answered by this picture
    // The flushes read what the server had sent: completions of earlier
    // puts, window changes (which ask for the next picture again).
    m_readAt = std::chrono::steady_clock::now();
    readEvents(false);
    // Errors of earlier requests arrive here or in processEvents.
    const int error = m_errorCode.exchange(0);
    if (error == BadWindow || error == BadDrawable) {
        m_gone = true;
    } else if (error != 0 && surface.shmInfo) {
        releaseSurfaces();
        m_useShm = false;
    }
    return true;
}

CropRect X11Target::clampCrop(const CropRect& requested, const AVFrame* picture)
{
    // Within the picture, on even pixels so chroma lines up.
    CropRect crop = requested;
    if (crop.isEmpty())
        crop = CropRect{0, 0, picture->width, picture->height};
    crop.x = std::clamp(crop.x & ~1, 0, picture->width - 2);
    crop.y = std::clamp(crop.y & ~1, 0, picture->height - 2);
    crop.w = std::clamp(crop.w, 2, picture->width - crop.x);
    crop.h = std::clamp(crop.h, 2, picture->height - crop.y);
    return crop;
}

bool X11Target::Early::samePicture(const AVFrame* picture) const
{
    for (int i = 0; i < 3; ++i) {
        if (data[i] != picture->data[i] || linesize[i] != picture->linesize[i])
            return false;
    }
    return width == picture->width && height == picture->height && format == picture->format;
}

void X11Target::drawRows(const AVFrame* picture, const CropRect& requested, int sourceRows, bool first)
{
    if (first) {
        m_early = Early();
        // Only into an image the server is known to be done with, of the
        // window's size as last known; whatever changes before the draw
        // (events, a new size) is caught there.
        if (!hasWindow() || m_settingUp || !m_useShm || m_surfaceCount == 0 || !m_viewable || m_pixelFormat < 0
            || !picture || picture->width < 2 || picture->height < 2)
            return;
        const Surface& surface = m_surfaces[m_nextSurface];
        if (surface.inFlight || !surface.shmInfo || surface.image->width != m_width
            || surface.image->height != m_height)
            return;
        m_early.active = true;
        m_early.image = surface.image;
        m_early.images = m_imagesMade;
        for (int i = 0; i < 3; ++i) {
            m_early.data[i] = picture->data[i];
            m_early.linesize[i] = picture->linesize[i];
        }
        m_early.width = picture->width;
        m_early.height = picture->height;
        m_early.format = picture->format;
        m_early.crop = clampCrop(requested, picture);
    }
    if (!m_early.active)
        return;
    if (!m_early.samePicture(picture)) {
        m_early = Early();
        return;
    }
    _XImage* image = m_early.image;
    const int next = m_scaler.convertReady(picture, m_early.crop, reinterpret_cast<uint8_t*>(image->data),
        image->bytes_per_line, image->width, image->height, m_pixelFormat, m_early.next, sourceRows);
    if (next < 0)
        m_early = Early();
    else
        m_early.next = next;
}

void X11Target::growSurfaces(int count)
{
    count = std::min(count, kShmSurfaces);
    if (!m_useShm || m_surfaceCount == 0 || m_surfaceCount >= count || m_gone)
        return;
    CurrentTarget current(this);
    const int width = m_surfaces[0].image->width, height = m_surfaces[0].image->height;
    // Their attach errors, if any, come with a later picture.
    const int made = m_surfaceCount;
    while (m_surfaceCount < count && createSurface(&m_surfaces[m_surfaceCount], width, height))
        ++m_surfaceCount;
    if (m_surfaceCount > made) {
        m_nextSurface = made; // the first new one: the others may still be read
        XFlush(m_display);    // the attaches go out before the next put
        // The next window of this size finds its first image's pages written.
        if (m_surfaceCount == kShmSurfaces)
            ShmSegmentStash::topUp(size_t(m_surfaces[0].image->bytes_per_line) * size_t(height));
    }
}

void X11Target::drawBoxes(_XImage* image, const std::vector<tvs::TvsOverlayBox>& boxes, const CropRect& crop,
    int pictureWidth, int pictureHeight)
{
    const int bytesPerPixel = image->bits_per_pixel / 8;
    if (bytesPerPixel != 4 && bytesPerPixel != 2)
        return;
    const int width = image->width, height = image->height;
    const int thickness = std::max(2, width / 320);
    auto fill = [&](int x0, int y0, int x1, int y1, uint32_t pixel) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, width);
        y1 = std::min(y1, height);
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = reinterpret_cast<uint8_t*>(image->data) + ptrdiff_t(y) * image->bytes_per_line;
            for (int x = x0; x < x1; ++x) {
                if (bytesPerPixel == 4)
                    reinterpret_cast<uint32_t*>(row)[x] = pixel;
                else
                    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(pixel);
            }
        }
    };
    for (const tvs::TvsOverlayBox& box : boxes) {
        const uint32_t r = (box.colorRgb >> 16) & 0xff, g = (box.colorRgb >> 8) & 0xff, b = box.colorRgb & 0xff;
        const uint32_t pixel = bytesPerPixel == 4 ? (0xff000000u | r << 16 | g << 8 | b)
                                                  : ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        // Thousandths of the picture -> picture pixels -> window pixels.
        auto toX = [&](int thousandths) {
            const double px = double(thousandths) * pictureWidth / 1000.0;
            return int((px - crop.x) * width / crop.w);
        };
        auto toY = [&](int thousandths) {
            const double py = double(thousandths) * pictureHeight / 1000.0;
            return int((py - crop.y) * height / crop.h);
        };
        const int left = toX(box.x), right = toX(box.x + box.w);
        const int top = toY(box.y), bottom = toY(box.y + box.h);
        if (right <= 0 || bottom <= 0 || left >= width || top >= height)
            continue;
        fill(left, top, right, top + thickness, pixel);
        fill(left, bottom - thickness, right, bottom, pixel);
        fill(left, top, left + thickness, bottom, pixel);
        fill(right - thickness, top, right, bottom, pixel);
    }
}
