// The platform a program asks Qt for and the style it draws with: X11 unless
// the user named a platform (the environment, or -platform on the command
// line, which Qt takes over it), the environment handed on to the programs
// it starts as the user gave it, and Fusion whatever the desktop's style.

#include "programstart.h"

#include <QApplication>
#include <QStyle>
#include <QTest>

#include <vector>

class TestProgramStart : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void platform_data();
    void platform();
};

void TestProgramStart::cleanup()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void TestProgramStart::platform_data()
{
    QTest::addColumn<QByteArray>("env"); // QT_QPA_PLATFORM; "-" for unset
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QByteArray>("asked"); // QT_QPA_PLATFORM while the application object is made
    QTest::newRow("none") << QByteArray("-") << QByteArrayList() << QByteArray() << QByteArray("xcb");
    QTest::newRow("empty") << QByteArray("") << QByteArrayList() << QByteArray() << QByteArray("xcb");
    QTest::newRow("environment") << QByteArray("wayland") << QByteArrayList() << QByteArray("wayland")
                                 << QByteArray("wayland");
    QTest::newRow("-platform") << QByteArray("-") << QByteArrayList{"-platform", "offscreen"}
                               << QByteArray("offscreen") << QByteArray();
    QTest::newRow("--platform over the environment")
        << QByteArray("wayland") << QByteArrayList{"--platform", "minimal"} << QByteArray("minimal")
        << QByteArray("wayland");
    QTest::newRow("the last -platform") << QByteArray("-") << QByteArrayList{"-platform", "a", "-platform", "b"}
                                        << QByteArray("b") << QByteArray();
    QTest::newRow("-platform without a name") << QByteArray("-") << QByteArrayList{"x", "-platform"}
                                              << QByteArray() << QByteArray("xcb");
    QTest::newRow("another argument") << QByteArray("-") << QByteArrayList{"Hwnd=12", "xcb"} << QByteArray()
                                      << QByteArray("xcb");
}

void TestProgramStart::platform()
{
    QFETCH(QByteArray, env);
    QFETCH(QByteArrayList, args);
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, asked);
    if (env == "-")
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", env);
    QByteArray program("program");
    std::vector<char *> argv{program.data()};
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(argv.size()) - 1;

    QCOMPARE(ProgramStart::namedPlatform(argc, argv.data()), named);
    QCOMPARE(&ProgramStart::beforeApplication(argc, argv.data()), &argc);
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), asked);
    qApp->setStyle(QStringLiteral("Windows"));
    ProgramStart::afterApplication();
    // The user's environment again, for the programs this one starts.
    if (env == "-")
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    else
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), env);
    QCOMPARE(qApp->style()->objectName(), QStringLiteral("fusion"));
}

QTEST_MAIN(TestProgramStart)
#include "tst_programstart.moc"
