// The icons a user sees all the time (the host's title bar and left tool
// bar, the live and playback tool bars, the workbench's tiles and alarm card)
// and every shown icon of the alarm page and of the live view's layout
// chooser, at a device pixel ratio of 2: each has its name@2x.png in the
// resources, exactly twice the size, showing the same picture (reduced again,
// it is the 1x icon) and drawn anew rather than doubled; Qt takes it itself
// for an icon loaded by name and for a style sheet's image, border-image and
// background-image, and NamedPixmap for a pixmap. Every picture of every
// resource file a program carries has its name@2x.png beside it there, made
// in the same way; and the program's logo in About and the update manager is
// its icon's vector picture, drawn at each size.

#include "namedpixmap.h"
#include "qrcfiles.h"
#include "testpaths.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

#include <algorithm>
#include <iterator>

namespace {

const char *const kIcons[] = {
    // host: title bar and left tool bar
    ":/skin/mainpage/logo_tavlo.png",
    ":/skin/mainpage/icon_preview_default.png", ":/skin/mainpage/icon_preview_hover.png",
    ":/skin/mainpage/icon_playback_default.png", ":/skin/mainpage/icon_playback_hover.png",
    ":/skin/mainpage/icon_message_default.png", ":/skin/mainpage/icon_message_hover.png",
    ":/skin/mainpage/icn_zhongduanshezhi_default.png", ":/skin/mainpage/icn_zhongduanshezhi_hover.png",
    ":/skin/mainpage/icon_setting_default.png", ":/skin/mainpage/icon_setting_hover.png",
    ":/skin/mainpage/icon_administrator_default.png", ":/skin/mainpage/icon_administrator_hover.png",
    // live: the bar over a video
    ":/PubSkin/image/VideoCtrl/icn_close_nor.png", ":/PubSkin/image/VideoCtrl/icn_close_hover.png",
    ":/PubSkin/image/VideoCtrl/icn_close_press.png",
    ":/PubSkin/image/VideoCtrl/icon_screenshots_nor.png", ":/PubSkin/image/VideoCtrl/icon_screenshots_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_speak_nor.png", ":/PubSkin/image/VideoCtrl/icon_speak_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_speak_off_nor.png", ":/PubSkin/image/VideoCtrl/icon_speak_off_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_video_nor.png", ":/PubSkin/image/VideoCtrl/icon_video_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_video_1_nor.png", ":/PubSkin/image/VideoCtrl/icon_video_1_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_voice_nor.png", ":/PubSkin/image/VideoCtrl/icon_voice_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_voice_off_nor.png", ":/PubSkin/image/VideoCtrl/icon_voice_off_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_yuntai_nor.png", ":/PubSkin/image/VideoCtrl/icon_yuntai_hover.png",
    ":/PubSkin/image/VideoCtrl/biaoqing_down_nor.png", ":/playerpopups/PubSkin/image/VideoCtrl/biaoqing_down_hover.png",
    ":/playerpopups/PubSkin/image/VideoCtrl/biaoqing_up_nor.png",
    // live: the view's bottom bar and the tour bar
    ":/PubSkin/image/tool_icon_camera_default.png", ":/PubSkin/image/tool_icon_camera_hover.png",
    ":/PubSkin/image/tool_icon_camera_dis.png",
    ":/PubSkin/image/tool_icon_close_default.png", ":/PubSkin/image/tool_icon_close_hover.png",
    ":/PubSkin/image/tool_icon_close_dis.png",
    ":/PubSkin/image/tool_icon_fullscreen_default.png", ":/PubSkin/image/tool_icon_fullscreen_hover.png",
    ":/PubSkin/image/tool_icon_exitfullscreen_default.png", ":/PubSkin/image/tool_icon_exitfullscreen_hover.png",
    ":/PubSkin/image/tool_icon_splitscreen_default.png", ":/PubSkin/image/tool_icon_splitscreen_hover.png",
    ":/PubSkin/image/tool_icon_splitscreen_dis.png",
    ":/Skin/TurningWnd/tool_icon_lunxun_default.png", ":/Skin/TurningWnd/tool_icon_lunxun_hover.png",
    ":/Skin/TurningWnd/tool_icon_lunxun_dis.png",
    ":/Skin/TurningWnd/icon_skip_nor.png", ":/Skin/TurningWnd/icn_suspended_lunxun_nor.png",
    ":/Skin/TurningWnd/icn_play_lunxun_nor.png", ":/Skin/TurningWnd/icn_stop_nor.png",
    // playback: the bar over a pane and the time line's bar
    ":/PubSkin/image/VideoCtrl/playback_icon_play.png", ":/PubSkin/image/VideoCtrl/playback_icon_stop.png",
    ":/PubSkin/image/VideoCtrl/icon_continue_hover.png", ":/PubSkin/image/VideoCtrl/icon_suspend_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_zoomIn_nor.png", ":/PubSkin/image/VideoCtrl/icon_zoomIn_hover.png",
    ":/PubSkin/image/VideoCtrl/icon_speedControl.png", ":/PubSkin/image/VideoCtrl/icon_speedControl_hover.png",
    ":/PubSkin/image/VideoCtrl/icn_local_video_switch.png", ":/PubSkin/image/VideoCtrl/icn_local_video_switch_hover.png",
    ":/PubSkin/image/VideoCtrl/icn_cloud_video_switch.png", ":/PubSkin/image/VideoCtrl/icn_cloud_video_switch_hover.png",
    ":/Skin/TmSld/icon_amplification_default.png", ":/Skin/TmSld/icon_amplification_hover.png",
    ":/Skin/TmSld/icon_amplification_dis.png",
    ":/Skin/TmSld/icon_narrow_default.png", ":/Skin/TmSld/icon_narrow_hover.png", ":/Skin/TmSld/icon_narrow_dis.png",
    ":/Skin/TmSld/icon_calendar_default.png", ":/Skin/TmSld/icon_calendar_hover.png",
    ":/Skin/TmSld/1.png", ":/Skin/TmSld/1_nor.png", ":/Skin/TmSld/2.png", ":/Skin/TmSld/2_nor.png",
    ":/Skin/TmSld/3.png", ":/Skin/TmSld/3_nor.png", ":/Skin/TmSld/4.png", ":/Skin/TmSld/4_nor.png",
    // workbench: built-in tiles, platform marks, company mark, alarm card
    ":/Skin/MainFrame/icn_yingyongguanli.png", ":/Skin/MainFrame/icn_chengyuanguanli.png",
    ":/Skin/MainFrame/icn_qiyeshezhi.png", ":/Skin/MainFrame/icn_pc.png", ":/Skin/MainFrame/icn_phone.png",
    ":/Skin/MainFrame/icn_web.png", ":/Skin/MainFrame/icn_default_company.png",
    ":/Skin/PushWnd/icn_x_black.png", ":/Skin/PushWnd/icn_x_hover.png", ":/Skin/PushWnd/icn_x_click.png",
    ":/public/include/Image/AlarmWnd/image_default_cover.png",
    ":/public/include/Image/AlarmWnd/image_encrypted.png",
    ":/public/include/Image/AlarmWnd/image_loading_failed.png",
};

// The shown icons of a folder as its module's resource file lists them (a
// 1x file without its @2x there is missing from the module too).
QStringList listedIcons(const char *qrc, const QString &folder, const QStringList &notShown)
{
    QString error;
    const QVector<qrcfiles::Entry> entries
        = qrcfiles::read(TavloTestPaths::dirs().source + QLatin1Char('/') + QLatin1String(qrc), &error);
    if (!error.isEmpty())
        return {error};
    QStringList out;
    for (const qrcfiles::Entry &entry : entries) {
        const QString &name = entry.name;
        const bool hidden = std::any_of(notShown.begin(), notShown.end(),
                                        [&name](const QString &prefix) { return name.startsWith(prefix); });
        if (name.startsWith(folder) && name.endsWith(QLatin1String(".png")) && !name.contains(QLatin1String("@2x"))
            && !hidden)
            out << entry.path;
    }
    return out;
}

// Icons made only of upright lines and blocks on whole pixels: drawn at
// twice the size they are their 1x pixels doubled, which is right for them.
bool uprightOnly(const QString &path)
{
    static const char *const kPrefixes[] = {
        ":/Skin/split/", ":/livewall/Skin/split/", ":/PubSkin/image/tool_icon_splitscreen_", ":/Skin/MainFrame/icn_pc.",
        ":/Skin/MainFrame/icn_phone.", ":/Skin/TurningWnd/icn_stop_", ":/Skin/TurningWnd/icn_suspended_lunxun_",
        ":/Skin/main/icon_sel_", ":/Skin/main/news_icon_fullscreen_", ":/Skin/main/news_icon_suspended_",
    };
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&path](const char *prefix) { return path.startsWith(QLatin1String(prefix)); });
}

QString twice(const QString &path)
{
    return path.left(path.size() - 4) + QStringLiteral("@2x.png");
}

QImage premultiplied(const QString &exactFile)
{
    QImageReader reader(exactFile);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Largest difference per channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int out = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            out = qMax(out, qMax(qMax(qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q))),
                                 qMax(qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q)))));
        }
    return out;
}

// What a widget of the icon's size shows with this style sheet, in device pixels.
QImage shown(const QString &sheet, const QSize &size)
{
    QWidget box;
    box.setAttribute(Qt::WA_TranslucentBackground);
    box.setFixedSize(size);
    QLabel label(&box);
    label.setStyleSheet(sheet);
    label.setFixedSize(size);
    QImage out(size * 2, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(2);
    out.fill(Qt::transparent);
    box.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// Every resource file a program carries, as the build lists them.
QStringList programQrcs()
{
    QSet<QString> out;
    QFile list(TavloTestPaths::dirs().build + QStringLiteral("/tests/programresources.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!list.atEnd()) {
        const QStringList fields = QString::fromUtf8(list.readLine()).trimmed().split(QLatin1Char('\t'));
        if (fields.size() == 2)
            out.insert(fields.at(1));
    }
    QStringList sorted = out.values();
    sorted.sort();
    return sorted;
}

// Whether a picture's pixels are all fully drawn or empty and its colours
// flat (no smoothed edge at all): twice its size it is rightly its pixels doubled.
bool hardEdged(const QImage &one)
{
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const int alpha = qAlpha(one.pixel(x, y));
            if (alpha > 0 && alpha < 255)
                return false;
        }
    return true;
}

} // namespace

class TestIcons2x : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twiceTheSize_data();
    void twiceTheSize();
    void takenByStyleSheetsAndIcons_data();
    void takenByStyleSheetsAndIcons();
    void everyResourcePicture_data();
    void everyResourcePicture();
    void logoIsTheProgramsIcon_data();
    void logoIsTheProgramsIcon();
};

void TestIcons2x::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    QVERIFY(qApp->testAttribute(Qt::AA_UseHighDpiPixmaps));
}

void TestIcons2x::twiceTheSize_data()
{
    QTest::addColumn<QString>("path");
    QStringList paths;
    for (const char *path : kIcons)
        paths << QString::fromLatin1(path);
    // The alarm page's own (its stand-alone title bar's buttons are never
    // shown: the module is always embedded) and the layout chooser's.
    paths << listedIcons("client/MainClient/alarms/module/alertdesk.qrc", QStringLiteral("Skin/main/"),
                         {QStringLiteral("Skin/main/icon_max_"), QStringLiteral("Skin/main/icon_reduction_")})
          << listedIcons("client/MainClient/liveview/module/livewall.qrc", QStringLiteral("Skin/split/"), {});
    for (const QString &path : qAsConst(paths))
        QTest::newRow(qPrintable(path)) << path;
}

void TestIcons2x::twiceTheSize()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(path), "the 1x icon is not in the resources");
    QVERIFY2(QFile::exists(twice(path)), "no @2x beside it in the resources");
    const QImage one = premultiplied(path);
    const QImage two = premultiplied(twice(path));
    QCOMPARE(two.size(), one.size() * 2);

    // Loaded by name, as the windows load a pixmap or an icon: the @2x, at a ratio of 2.
    const QPixmap byName = NamedPixmap::load(path);
    QCOMPARE(byName.devicePixelRatio(), 2.0);
    QCOMPARE(byName.size(), one.size() * 2);
    const QPixmap fromIcon = QIcon(path).pixmap(one.size());
    QCOMPARE(fromIcon.devicePixelRatio(), 2.0);
    QCOMPARE(fromIcon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), two);

    // The same picture: reduced by a box filter it is the 1x icon, up to the
    // smoothing of the edges (a 1x icon with hard edges differs more from a
    // smoothed @2x: a thin ring's steps).
    bool smoothed = false;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            smoothed = smoothed || (qAlpha(one.pixel(x, y)) > 0 && qAlpha(one.pixel(x, y)) < 255);
    const QImage reduced = two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 sum = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            sum += qAbs(qAlpha(reduced.pixel(x, y)) - qAlpha(one.pixel(x, y)));
    const double meanAlpha = double(sum) / (one.width() * one.height());
    QVERIFY2(meanAlpha < (smoothed ? 12 : 16), qPrintable(QStringLiteral("mean alpha difference %1").arg(meanAlpha)));

    // Drawn anew, not doubled: a doubled 1x shows its steps and soft edges
    // twice as large. Only an icon of upright lines on whole pixels is the
    // same either way.
    const QImage doubled = one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (uprightOnly(path)) {
        QVERIFY2(!smoothed, "listed as upright lines on whole pixels, but its edges are smoothed");
        return;
    }
    QVERIFY2(largestDifference(two, doubled) > 3, "the @2x is the 1x with every pixel doubled (within 3 levels)");
}

void TestIcons2x::takenByStyleSheetsAndIcons_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("path");
    // One of each way the windows name an icon.
    QTest::newRow("image") << "image" << ":/skin/mainpage/icon_preview_default.png";
    QTest::newRow("border-image") << "border-image" << ":/PubSkin/image/VideoCtrl/icn_close_nor.png";
    QTest::newRow("background-image") << "background-image" << ":/Skin/MainFrame/icn_web.png";
    QTest::newRow("indicator image") << "indicator" << ":/PubSkin/image/tool_icon_camera_default.png";
    QTest::newRow("icon set") << "icon" << ":/Skin/TurningWnd/tool_icon_lunxun_default.png";
}

void TestIcons2x::takenByStyleSheetsAndIcons()
{
    QFETCH(QString, how);
    QFETCH(QString, path);
    const QImage two = premultiplied(twice(path));
    const QSize size = premultiplied(path).size();
    QImage got;
    if (how == QLatin1String("icon")) {
        const QIcon icon(path);
        got = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else if (how == QLatin1String("indicator")) {
        QWidget box;
        box.setAttribute(Qt::WA_TranslucentBackground);
        box.setStyleSheet(QStringLiteral("QCheckBox{spacing:0px;} QCheckBox::indicator{width:%1px;height:%2px;"
                                         "image:url(%3);}")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(path));
        QCheckBox check(&box);
        check.setFixedSize(size);
        box.setFixedSize(size);
        got = QImage(size * 2, QImage::Format_ARGB32_Premultiplied);
        got.setDevicePixelRatio(2);
        got.fill(Qt::transparent);
        box.render(&got, QPoint(), QRegion(), QWidget::DrawChildren);
    } else {
        QString sheet = QStringLiteral("QLabel{border:none;%1:url(%2);}").arg(how, path);
        if (how == QLatin1String("background-image"))
            sheet.replace(QLatin1String(";}"), QLatin1String(";background-repeat:no-repeat;}"));
        got = shown(sheet, size);
    }
    QCOMPARE(got.size(), two.size());
    const int diff = largestDifference(got.convertToFormat(QImage::Format_ARGB32_Premultiplied), two);
    QVERIFY2(diff <= 2, qPrintable(QStringLiteral("largest difference from the @2x: %1").arg(diff)));
}

void TestIcons2x::everyResourcePicture_data()
{
    QTest::addColumn<QString>("qrc");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("twiceFile");
    const QStringList qrcs = programQrcs();
    QVERIFY2(qrcs.contains(QStringLiteral("MainFrame/login/login.qrc"))
                 && qrcs.contains(QStringLiteral("client/MainClient/liveview/module/livewall.qrc")),
             "tests/programresources.txt does not list the programs' resource files");
    for (const QString &qrc : qrcs) {
        QString error;
        const QVector<qrcfiles::Entry> entries
            = qrcfiles::read(TavloTestPaths::dirs().source + QLatin1Char('/') + qrc, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QMap<QString, QString> files; // resource path -> file
        for (const qrcfiles::Entry &entry : entries)
            files.insert(entry.path, entry.file);
        for (const qrcfiles::Entry &entry : entries) {
            // Animations (QMovie) take no @2x.
            if (!entry.path.endsWith(QLatin1String(".png")) || entry.path.contains(QLatin1String("@2x")))
                continue;
            QTest::newRow(qPrintable(qrc + QLatin1Char(' ') + entry.path))
                << qrc << entry.file << files.value(twice(entry.path));
        }
    }
}

// The files themselves, as each resource file lists them: the @2x beside
// each picture, twice its size, the same picture, drawn anew.
void TestIcons2x::everyResourcePicture()
{
    QFETCH(QString, file);
    QFETCH(QString, twiceFile);
    QVERIFY2(!twiceFile.isEmpty(), "no @2x beside it in the resource file");
    const QImage one = premultiplied(file);
    const QImage two = premultiplied(twiceFile);
    QVERIFY(!one.isNull() && !two.isNull());
    QCOMPARE(two.size(), one.size() * 2);
    const QImage reduced = two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 alpha = 0;
    qint64 colour = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb p = reduced.pixel(x, y);
            const QRgb q = one.pixel(x, y);
            alpha += qAbs(qAlpha(p) - qAlpha(q));
            colour += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    const double pixels = one.width() * one.height();
    QVERIFY2(alpha / pixels < 16, qPrintable(QStringLiteral("mean alpha difference %1").arg(alpha / pixels)));
    QVERIFY2(colour / pixels / 3 < 16, qPrintable(QStringLiteral("mean colour difference %1").arg(colour / pixels / 3)));
    if (hardEdged(one))
        return;
    const QImage doubled = one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY2(largestDifference(two, doubled) > 3, "the @2x is the 1x with every pixel doubled (within 3 levels)");
    // Nor the 1x enlarged smoothly: its edges as soft as the 1x's, twice as wide.
    const QImage smooth = one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(largestDifference(two, smooth) > 3, "the @2x is the 1x enlarged smoothly (within 3 levels)");
}

void TestIcons2x::logoIsTheProgramsIcon_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : {":/Skin/Update/icn_tavlo_pc.png", ":/Skin/MainFrame/icn_tavlo_pc_about.png"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

// About's and the update manager's logo, at 1x and 2x, is the program's icon
// (the vector picture the desktop's menu shows) drawn at that size.
void TestIcons2x::logoIsTheProgramsIcon()
{
    QFETCH(QString, path);
    QSvgRenderer icon(TavloTestPaths::dirs().source + QStringLiteral("/cmake/package/qvtavlo.svg"));
    QVERIFY(icon.isValid());
    for (const QString &file : {path, twice(path)}) {
        const QImage shown = premultiplied(file);
        QVERIFY2(!shown.isNull(), qPrintable(file));
        QImage drawn(shown.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        icon.render(&painter, QRectF(QPointF(0, 0), shown.size()));
        painter.end();
        const int diff = largestDifference(shown, drawn);
        QVERIFY2(diff <= 2, qPrintable(QStringLiteral("%1 differs from the icon by %2").arg(file).arg(diff)));
    }
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // As the programs set it (GlobalApplication).
    app.setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    TestIcons2x test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_icons2x.moc"
