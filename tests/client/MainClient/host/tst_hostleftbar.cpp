// The host's left bar as its form lays it out: each button's text lies
// below its icon, apart from the picture, at a scale of 1 and of 2 (the test
// runs at both). A style sheet's image is scaled to fill the button's room,
// and at 2 its @2x counts as an image twice as large: on a button taller
// than its icon the picture grows into the text.

#include "hostres.h"
#include "ui_mainclient.h"
#include "uifont.h"

#include <QCheckBox>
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

QTEST_MAIN(TestHostLeftBar)
#include "tst_hostleftbar.moc"
