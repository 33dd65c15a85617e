// The host's left bar as its form lays it out: each button's text lies
// below its icon, apart from the picture, at a scale of 1 and of 2 (the test
// runs at both). A style sheet's image is scaled to fill the button's room,
// and at 2 its @2x counts as an image twice as large: on a button taller
// than its icon the picture grows into the text.

#include "hostres.h"
#include "programstart.h"
#include "ui_mainclient.h"
#include "uifont.h"

#include <QCheckBox>
#include <QStyleFactory>
#include "testskip.h"
#include <QTest>

namespace {

// The rectangle of the pixels drawn (not transparent; or, given another
// picture, those that differ from it), in device pixels.
QRect drawnBox(const QImage &image, const QImage *other)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool drawn = other ? image.pixel(x, y) != other->pixel(x, y) : qAlpha(image.pixel(x, y)) > 0;
            if (drawn)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

QImage render(QCheckBox *button)
{
    return button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestHostLeftBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void textBelowItsIcon_data();
    void textBelowItsIcon();
    void drawnAsUnderFusion_data();
    void drawnAsUnderFusion();

private:
    QWidget m_window;
    Ui::MainClientClass m_ui;
};

void TestHostLeftBar::initTestCase()
{
    QVERIFY2(!UiFont_Install().isEmpty(), "needs a CJK font (apt-get install fonts-noto-cjk)");
    // As the host's application has it.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    Host_InitResources();
    m_ui.setupUi(&m_window);
    m_window.resize(1366, 768);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestHostLeftBar::textBelowItsIcon_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"playrealbtn", "playbackbtn", "messagebtn", "devSetupBtn", "setupCheckBtn"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestHostLeftBar::textBelowItsIcon()
{
    QFETCH(QString, name);
    auto *button = m_window.findChild<QCheckBox *>(name);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    const qreal ratio = button->devicePixelRatioF();
    const QString text = button->text();
    const QImage whole = render(button);
    button->setText(QString());
    const QImage icon = render(button);
    button->setText(text);
    QCOMPARE(whole.size(), button->size() * ratio);
    const QRect picture = drawnBox(icon, nullptr);
    const QRect lines = drawnBox(whole, &icon);
    QVERIFY2(!picture.isEmpty(), "no icon drawn");
    QVERIFY2(!lines.isEmpty(), "no text drawn");
    // At least a pixel of the widget's between the picture and the text.
    QVERIFY2(lines.top() - picture.bottom() > ratio,
             qPrintable(QStringLiteral("the text's top at %1, the picture's bottom at %2 (device pixels, ratio %3)")
                            .arg(lines.top())
                            .arg(picture.bottom())
                            .arg(ratio)));
    QVERIFY2(lines.bottom() < whole.height(), "the text runs off the button");
}

// The buttons drawn as under Fusion, which the style sheets are written
// over, where the desktop sets a style of its own (KDE's Breeze, or another
// Qt brings) and the program starts as every program does: no arrows of
// Breeze's at their left edge.
void TestHostLeftBar::drawnAsUnderFusion_data()
{
    QTest::addColumn<QString>("style");
    QTest::newRow("Windows") << "Windows";
    QTest::newRow("Breeze") << "Breeze";
}

void TestHostLeftBar::drawnAsUnderFusion()
{
    QFETCH(QString, style);
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        TAVLO_SKIP_OR_FAIL("needs KDE's style (apt-get install kde-style-breeze)");
    const char *const names[] = {"playrealbtn", "playbackbtn", "messagebtn", "devSetupBtn", "setupCheckBtn"};
    auto buttons = [&](const QString &styleName) {
        qApp->setStyle(styleName);
        ProgramStart::afterApplication();
        QList<QImage> out;
        for (const char *name : names)
            out << render(m_window.findChild<QCheckBox *>(QString::fromLatin1(name)));
        return out;
    };
    const QList<QImage> fusion = buttons(QStringLiteral("Fusion"));
    const QList<QImage> other = buttons(style);
    qApp->setStyle(QStringLiteral("Fusion"));
    for (int i = 0; i < fusion.size(); ++i) {
        QCOMPARE(other[i].size(), fusion[i].size());
        const QRect differ = drawnBox(other[i], &fusion[i]);
        QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("%1: unlike Fusion's at %2,%3 %4x%5")
                                                  .arg(QLatin1String(names[i]))
                                                  .arg(differ.x()).arg(differ.y())
                                                  .arg(differ.width()).arg(differ.height())));
    }
}

QTEST_MAIN(TestHostLeftBar)
#include "tst_hostleftbar.moc"
