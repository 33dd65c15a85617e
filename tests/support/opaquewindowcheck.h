#pragma once

// Translucent windows on an X server without a compositing manager: what the
// tests of the launcher and the host share.
//   translucentWindowClasses(dirs)  every class whose constructor's source
//       asks for a translucent background (directly or through the launcher's
//       pop-up frame), as "path/of/file.cpp:Class", so that a test's table
//       of windows cannot miss a new one;
//   OpaqueWindowCheck  shows a window over a backdrop of one colour and reads
//       the screen back: where the window draws nothing solid (its shadow, a
//       veil, the corners of a rounded card) the backdrop shows, never black,
//       the smoothed edge of a card (its rounded corners) shows no grey arc,
//       and what it draws solid shows as drawn; a window that veils all it
//       covers shows the backdrop darkened by its veil, as composited.

#include "opaquewindows.h"
#include "sourceclasses.h"
#include "testpaths.h"
#include "windowmanager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace opaquecheck {

// Classes built in the sources under the folders (relative to the source
// tree) whose files set a translucent background.
inline QStringList translucentWindowClasses(const QStringList &dirs)
{
    return sourceClasses(dirs, QRegularExpression(QStringLiteral("WA_TranslucentBackground|SetPopupFrame\\(")));
}

// Alpha from which a pixel counts as drawn solid, and below which it is part
// of a shadow, a veil or nothing; the band between is the smoothed edge of a
// card, which shows what is behind or the card's colour, nothing between.
constexpr int kSolid = 250;
constexpr int kSeeThrough = 180;

class OpaqueWindowCheck
{
public:
    const QColor behind{40, 170, 90};

    // A frameless window of the backdrop colour over the whole screen.
    bool showBackdrop()
    {
        m_backdrop.setWindowFlags(Qt::FramelessWindowHint);
        QPalette palette = m_backdrop.palette();
        palette.setColor(QPalette::Window, behind);
        m_backdrop.setPalette(palette);
        m_backdrop.setAutoFillBackground(true);
        m_backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_backdrop.show();
        return QTest::qWaitForWindowExposed(&m_backdrop);
    }
    QWidget *backdrop() { return &m_backdrop; }

    // Compares the screen under the shown window with its own picture; an
    // empty answer when they agree, else what is wrong. A veiled window shows
    // its picture laid over the backdrop everywhere.
    QString compare(QWidget *window, bool veiled = false) const
    {
        // Where the X server has it: a window manager may have placed it.
        const QRect frame = testwm::onScreen(window);
        // Its picture over transparency, as a compositing manager gets it.
        const QImage drawn = OpaqueWindows::picture(window);
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        if (drawn.size() != shown.size())
            return QStringLiteral("window %1x%2 not on the screen").arg(drawn.width()).arg(drawn.height());
        // A window whose solid pixels are only the text on a dark bubble
        // (they fill at most half the rectangle round them) keeps what it
        // draws at least half opaque.
        int solidCount = 0;
        QRect solidRound;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qAlpha(drawn.pixel(x, y)) >= OpaqueWindows::kSolidAlpha) {
                    ++solidCount;
                    solidRound |= QRect(x, y, 1, 1);
                }
        const bool card = solidCount * 2 > solidRound.width() * solidRound.height();
        const int seeThrough = card ? kSeeThrough : 64;
        const int kept = card ? kSolid : OpaqueWindows::kHalfAlpha;
        // A window that shapes itself (the parts of a bar over video that
        // take the mouse) shows what it draws inside that shape only.
        const QRegion own = window->property("_opaqueWindowsOwn").value<QRegion>();
        // A card that needs an edge shows a line of the edge's colour round
        // what it draws solid.
        const QRegion ring = window->property("_opaqueWindowsRing").value<QRegion>();
        const QColor edge = window->property("opaqueWindowsEdge").value<QColor>();
        int edgeWrong = 0;
        int solid = 0, solidWrong = 0, clear = 0, black = 0, clearWrong = 0, undarkened = 0, grey = 0;
        QPoint firstWrong(-1, -1), firstGrey(-1, -1);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb d = drawn.pixel(x, y);
                const QRgb s = shown.pixel(x, y);
                const int a = qAlpha(d);
                if (ring.contains(QPoint(x, y))) {
                    if (!near(s, edge.rgb(), 3))
                        ++edgeWrong;
                } else if (a < seeThrough) {
                    ++clear;
                    if (!near(s, veiled ? over(d, behind.rgb()) : behind.rgb(), 3)) {
                        ++clearWrong;
                        if (qMax(qRed(s), qMax(qGreen(s), qBlue(s))) < 48)
                            ++black;
                        if (veiled && near(s, behind.rgb(), 3))
                            ++undarkened;
                        if (firstWrong.x() < 0)
                            firstWrong = QPoint(x, y);
                    }
                } else if (card && a < kept && !veiled) {
                    // The smoothed edge of a card (its rounded corners): without a
                    // compositor it shows either what is behind or the card's own
                    // colour, never its colour darkened by the missing blend.
                    if (!near(s, behind.rgb(), 3) && !near(s, opaque(d), 24)) {
                        ++grey;
                        if (firstGrey.x() < 0)
                            firstGrey = QPoint(x, y);
                    }
                } else if (a >= kept && (own.isEmpty() || own.contains(QPoint(x, y)))) {
                    ++solid;
                    // Solid pixels show as drawn; half opaque ones of a
                    // bubble show at least not as the backdrop.
                    if (card ? !near(s, d, 24) : near(s, behind.rgb(), 3))
                        ++solidWrong;
                }
            }
        }
        if (solid == 0)
            return QStringLiteral("the window draws nothing");
        QStringList wrong;
        if (clearWrong)
            wrong << QStringLiteral("%1 of %2 see-through pixels do not show what is behind (%3 black, %4 not "
                                    "darkened by the veil; first at %5,%6)")
                         .arg(clearWrong)
                         .arg(clear)
                         .arg(black)
                         .arg(undarkened)
                         .arg(firstWrong.x())
                         .arg(firstWrong.y());
        if (grey)
            wrong << QStringLiteral("%1 pixels of the card's smoothed edge show darkened (first at %2,%3)")
                         .arg(grey)
                         .arg(firstGrey.x())
                         .arg(firstGrey.y());
        if (edgeWrong)
            wrong << QStringLiteral("%1 of %2 pixels of the card's edge not in its colour")
                         .arg(edgeWrong)
                         .arg(ring.rectCount() ? [&] {
                             int n = 0;
                             for (const QRect &r : ring)
                                 n += r.width() * r.height();
                             return n;
                         }() : 0);
        // A caret or an animation may change a little between the two pictures.
        if (solidWrong * 50 > solid)
            wrong << QStringLiteral("%1 of %2 drawn pixels not shown as drawn").arg(solidWrong).arg(solid);
        return wrong.join(QStringLiteral("; "));
    }

    // Waits until the screen under the window agrees with its picture.
    QString waitShownRight(QWidget *window, bool veiled = false, int timeoutMs = 5000) const
    {
        QString why;
        const bool ok = QTest::qWaitFor(
            [&] {
                why = compare(window, veiled);
                return why.isEmpty();
            },
            timeoutMs);
        return ok ? QString() : why;
    }

private:
    // A premultiplied pixel laid over an opaque one.
    static QRgb over(QRgb top, QRgb under)
    {
        const int rest = 255 - qAlpha(top);
        return qRgb(qRed(top) + qRed(under) * rest / 255, qGreen(top) + qGreen(under) * rest / 255,
                    qBlue(top) + qBlue(under) * rest / 255);
    }
    // A premultiplied pixel's colour at full opacity.
    static QRgb opaque(QRgb premultiplied)
    {
        const int a = qMax(1, qAlpha(premultiplied));
        return qRgb(qMin(255, qRed(premultiplied) * 255 / a), qMin(255, qGreen(premultiplied) * 255 / a),
                    qMin(255, qBlue(premultiplied) * 255 / a));
    }
    static bool near(QRgb a, QRgb b, int tolerance)
    {
        return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
            && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
    }

    QWidget m_backdrop;
};

} // namespace opaquecheck
