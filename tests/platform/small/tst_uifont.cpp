/*
 * Checks that after UiFont_Install a font asked for by either Windows name resolves to the
 * returned family.
 */
#include "uifont.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QTest>

class TestUiFont : public QObject
{
    Q_OBJECT
private slots:
    void windowsNamesResolveToCjkFont();
};

void TestUiFont::windowsNamesResolveToCjkFont()
{
    const QString family = UiFont_Install();
    QVERIFY2(!family.isEmpty(), "no CJK font installed (fonts-noto-cjk)");
    // A repeated call must name the same family.
    QCOMPARE(UiFont_Install(), family);
    for (const QString& name : {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑")}) {
        QFont font(name, 12);
        QCOMPARE(QFontInfo(font).family(), family);
        // QFontInfo gives only the matched name; the raw font shows that the glyph is there.
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.supportsCharacter(QChar(0x89C6))); // 视
    }
}

QTEST_MAIN(TestUiFont)
#include "tst_uifont.moc"
