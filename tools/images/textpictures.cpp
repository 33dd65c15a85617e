// textpictures: draws name@2x.png for the pictures that carry words (the
// sign-in window's switch bubbles, the LAN page's tab pairs) from their
// geometry, with the words set anew at twice the size; enlarged, the 1x
// pixels of a word would only blur. The colours are read from each 1x
// picture, so that its states (chosen, disabled) keep theirs.
//
//   g++ -std=c++17 -fPIC textpictures.cpp -o textpictures $(pkg-config --cflags --libs Qt5Gui)
//   ./textpictures <source tree>
//
// Exits non-zero when a picture cannot be read or written.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// The pixel of the picture most unlike `from` inside the rectangle: the
// colour of the words drawn on it.
QColor mostUnlike(const QImage &one, const QRect &r, const QColor &from)
{
    QColor best = from;
    int far = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = one.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            const int d = qAbs(c.red() - from.red()) + qAbs(c.green() - from.green()) + qAbs(c.blue() - from.blue());
            if (d > far) {
                far = d;
                best = c;
            }
        }
    return best;
}

QFont wordsFont(int pixels)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Draws the picture's @2x with draw(painter, 1x picture), the painter in the
// 1x picture's pixels; false when the 1x is not of that size or the @2x
// cannot be written.
template<class Draw>
bool drawTwice(const QString &path, const QSize &size, Draw draw)
{
    const QImage one = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (one.size() != size)
        return false;
    QImage two(one.size() * 2, QImage::Format_ARGB32_Premultiplied);
    two.fill(Qt::transparent);
    QPainter p(&two);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    draw(p, one);
    p.end();
    const QString out = path.left(path.size() - 4) + QStringLiteral("@2x.png");
    if (!two.save(out)) {
        std::fprintf(stderr, "textpictures: cannot write %s\n", qPrintable(out));
        return false;
    }
    return true;
}

// A bubble with its point to the right (97 x 30: the body 89 wide).
bool bubble(const QString &path, const QString &words)
{
    return drawTwice(path, QSize(97, 30), [&words](QPainter &p, const QImage &one) {
        const QColor fill = one.pixelColor(10, 5);
        const QColor edge = one.pixelColor(one.width() / 2, 0);
        const QColor ink = mostUnlike(one, QRect(8, 8, 74, 14), fill);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0.5, 0.5, 88, 29), 3.5, 3.5);
        QPainterPath point;
        point.moveTo(88, 10);
        point.lineTo(96, 15);
        point.lineTo(88, 20);
        point.closeSubpath();
        shape = shape.united(point);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawPath(shape);
        p.setPen(ink);
        p.setFont(wordsFont(12));
        p.drawText(QRectF(0, 0, 89, 30), Qt::AlignCenter, words);
    });
}

// Two tabs side by side (220 x 28), each 110 wide, in one rounded frame.
bool tabPair(const QString &path, const QString &left, const QString &right)
{
    return drawTwice(path, QSize(220, 28), [&left, &right](QPainter &p, const QImage &one) {
        const QColor edge = one.pixelColor(one.width() / 2, 0);
        const QColor leftFill = one.pixelColor(5, 5);
        const QColor rightFill = one.pixelColor(214, 5);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(0.5, 0.5, 219, 27), 3, 3);
        p.setClipPath(frame);
        p.fillRect(QRectF(0, 0, 110, 28), leftFill);
        p.fillRect(QRectF(110, 0, 110, 28), rightFill);
        p.setClipping(false);
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
        p.setFont(wordsFont(12));
        p.setPen(mostUnlike(one, QRect(20, 7, 70, 14), leftFill));
        p.drawText(QRectF(0, 0, 110, 28), Qt::AlignCenter, left);
        p.setPen(mostUnlike(one, QRect(130, 7, 70, 14), rightFill));
        p.drawText(QRectF(110, 0, 110, 28), Qt::AlignCenter, right);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: textpictures <source tree>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const QString login = root + QStringLiteral("MainFrame/login/Skin/LoginWnd/");
    const QString lan = root + QStringLiteral("client/MainClient/landevices/Skin/");
    bool ok = bubble(login + QStringLiteral("tip_account.png"), QStringLiteral("账号密码登录"))
              && bubble(login + QStringLiteral("tip_qr.png"), QStringLiteral("扫码登录"));
    for (const char *tab : {"set_tab_01.png", "set_tab_02.png", "set_tab_03.png", "set_tab_04.png"})
        ok = ok && tabPair(lan + QLatin1String(tab), QStringLiteral("局域网设备"), QStringLiteral("所有设备"));
    if (!ok)
        std::fprintf(stderr, "textpictures: a picture is missing or not of its size\n");
    return ok ? 0 : 1;
}
