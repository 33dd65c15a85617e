// The frame that stands in for the system's: the edge under the cursor, a
// resize below the smallest size refused, the branding file, and the crash
// journal sent after sign-in.

#include "mainframe.h"

#include "cloudsimprocess.h"
#include "globalparam.h"
#include "httpclient.h"
#include "mftestsupport.h"
#include "shellconstants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives a real MainFrame against a simulated cloud and checks what can be seen from outside:
// cursor shape, geometry, branding accessors and the requests the simulator received. Setup points
// the home folder and the configured addresses at test-owned places, which the tests then share.
// Every test builds its own frame, so window state does not carry over, while the simulator, the
// HTTP client singleton and the Custom folder outlive a single test. The edge and resize tests
// place the real cursor first and then call the edge check directly.
class TestMfFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void edges_data();
    void edges();
    void resizeKeepsTheSmallestSize();
    void branding_data();
    void branding();
    void crashJournal();
    void maximiseOnASmallScreen();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<QTemporaryDir> m_home;
    // Lies beside the test binary, not in the temporary home, so whatever a test writes here stays
    // until it is removed.
    QString customDir() const { return QCoreApplication::applicationDirPath() + "/Custom"; }
};

void TestMfFrame::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The address is read only after start() has succeeded, and the configuration is written
    // before any test builds a frame.
    const QString url = m_sim.httpUrl().toString();
    mftest::writeConfig({{"Login/ServUrl", url}, {"Login/DcLogUrl", url}});
}

void TestMfFrame::edges_data()
{
    QTest::addColumn<QPoint>("offset"); // from the top-left corner; negative: from the right or bottom edge
    // Regions as the rows use them: 0 top, 1 top-left, 2 top-right, 3 bottom, 4 bottom-left, 5
    // bottom-right, 6 left, 7 right, 8 no edge.
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("shape");
    QTest::newRow("1 px inside top-right") << QPoint(-2, 1) << 2 << int(Qt::SizeBDiagCursor);
    // Together with the row above, this pins the border at two pixels. In a frame 700 wide at x 20
    // the last column is 719: offset -2 gives 718, still an edge, and -3 gives 717, already
    // inside.
    QTest::newRow("2 px inside top-right") << QPoint(-3, 2) << 8 << int(Qt::ArrowCursor);
    QTest::newRow("top-left") << QPoint(0, 0) << 1 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top") << QPoint(300, 1) << 0 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-left") << QPoint(1, -1) << 4 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom") << QPoint(300, -1) << 3 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-right") << QPoint(-1, -1) << 5 << int(Qt::SizeFDiagCursor);
    QTest::newRow("left") << QPoint(1, 300) << 6 << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(-1, 300) << 7 << int(Qt::SizeHorCursor);
    QTest::newRow("inside") << QPoint(300, 300) << 8 << int(Qt::ArrowCursor);
}

void TestMfFrame::edges()
{
    QFETCH(QPoint, offset);
    QFETCH(int, region);
    QFETCH(int, shape);
    MainFrame frame;
    frame.setGeometry(20, 20, 700, 500);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRect r = frame.frameGeometry();
    // QRect::right() is the last column inside the rectangle, hence the + 1: offset -1 lands on
    // that very column, not one short of it.
    const int x = offset.x() >= 0 ? r.left() + offset.x() : r.right() + 1 + offset.x();
    const int y = offset.y() >= 0 ? r.top() + offset.y() : r.bottom() + 1 + offset.y();
    QCursor::setPos(x, y);
    frame.OnCheckWndEdge();
    QCOMPARE(frame.edgeRegion(), region);
    QCOMPARE(int(frame.cursor().shape()), shape);
}

// Dragging the bottom-right corner inwards below 1366 x 768 leaves the size.
void TestMfFrame::resizeKeepsTheSmallestSize()
{
    MainFrame frame;
    frame.setGeometry(0, 0, 1400, 800);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRect r = frame.frameGeometry();
    QCursor::setPos(r.bottomRight());
    frame.OnCheckWndEdge();
    QCOMPARE(frame.edgeRegion(), 5);
    const QPoint inside = frame.mapFromGlobal(r.bottomRight());
    // The position is passed both in window and in global coordinates. This one press serves both
    // moves below, so the second also shows that a refused size does not end the drag.
    QMouseEvent press(QEvent::MouseButtonPress, inside, r.bottomRight(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&frame, &press);
    // From a frame at 0,0 this would give about 1301 x 701, too small in both directions.
    const QPoint smaller = r.topLeft() + QPoint(1300, 700);
    QMouseEvent shrink(QEvent::MouseMove, frame.mapFromGlobal(smaller), smaller, Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&frame, &shrink);
    QCOMPARE(frame.size(), QSize(1400, 800));
    const QPoint larger = r.topLeft() + QPoint(1450, 820);
    QMouseEvent grow(QEvent::MouseMove, frame.mapFromGlobal(larger), larger, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&frame, &grow);
    // The corner follows the pointer exactly: for a frame at 0,0 it lands on 1450,820, which makes
    // the size 1451 x 821.
    QCOMPARE(frame.frameGeometry().bottomRight(), larger);
}

void TestMfFrame::branding_data()
{
    QTest::addColumn<QByteArray>("xml"); // empty: no file
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("login");
    QTest::newRow("no file") << QByteArray() << "" << "" << "";
    QTest::newRow("eight characters, six kept")
        << QByteArray(R"(<c><cmpyName company="一二三四五六七八"/><webOperate addrs="https://ops.example.test"/></c>)")
        << "一二三四五六" << "https://ops.example.test" << "";
    QTest::newRow("three characters") << QByteArray(R"(<c><cmpyName company="三个字"/></c>)") << "三个字" << "" << "";
    QTest::newRow("two logo elements: the second") << QByteArray(R"(<c><logo login="a.png"/><logo login="b.png"/></c>)")
                                                   << "" << "" << "b.png";
    QTest::newRow("empty web address") << QByteArray(R"(<c><webOperate addrs=""/></c>)") << "" << "" << "";
    // The XML breaks off inside the logo element; the name read before that point is still
    // expected.
    QTest::newRow("broken after the name") << QByteArray(R"(<c><cmpyName company="名字"/><logo login=)") << "名字"
                                           << "" << "";
}

void TestMfFrame::branding()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, name);
    QFETCH(QString, web);
    QFETCH(QString, login);
    // A failed comparison returns before the clean-up at the end, so a file left by an earlier row
    // or run is cleared here too.
    QDir(customDir()).removeRecursively();
    if (!xml.isEmpty()) {
        QDir().mkpath(customDir());
        // The file object ends with this block, which closes it and flushes the text to disk
        // before the frame is built.
        QFile f(customDir() + "/custCfg.xml");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    MainFrame frame;
    QCOMPARE(frame.customName(), name);
    QCOMPARE(frame.webOperateUrl(), web);
    // Without a logo the expected entry is the folder path with its trailing slash, not an empty
    // string. value(0) yields an empty string if the list is empty, so that case fails the
    // comparison instead of crashing.
    QCOMPARE(frame.customLogos().value(0), customDir() + "/" + login);
    QDir(customDir()).removeRecursively();
}

// Only the launcher's own lines go out, each as its record text alone; the
// journal is gone afterwards.
void TestMfFrame::crashJournal()
{
    QVERIFY(m_sim.reset());
    const QString path = QDir::homePath() + "/QvTavloClient/dmp.log";
    QDir().mkpath(QFileInfo(path).path());
    QFile journal(path);
    QVERIFY(journal.open(QIODevice::WriteOnly));
    // Only the first line qualifies. The others have a foreign system name, the two fields in
    // swapped order, no record text, or nothing at all.
    journal.write("2026-12-01 SysName:saas_pcclient_dmpInfo dmpInfo:Ver=3.2.1.8&dmp=a.dmp\n"
                  "SysName:saas_host_dmpInfo dmpInfo:Ver=1&dmp=foreign.dmp\n"
                  "dmpInfo:Ver=1&dmp=swapped.dmp SysName:saas_pcclient_dmpInfo\n"
                  "SysName:saas_pcclient_dmpInfo\n"
                  "\n");
    journal.close();
    CHttpClient *client = CHttpClient::getInstance();
    // These common parameters show up in front of the marker record below, but must not be added
    // to the crash record, whose expected body has no uid.
    client->SetDcLogComPara("Ver=3.2.1.8&uid=3001");
    MainFrame frame;
    frame.uploadDmpInfo();
    // Checked without waiting: the journal has to be gone by the time uploadDmpInfo() returns.
    QVERIFY(!QFile::exists(path));
    // A record sent after them: once it is in, the journal's records are too.
    client->HttpUpLoadDcLog("marker=1", QString::fromLatin1(shell::kDcBtnClick), 1);
    const auto bodies = [this](const QString &query) {
        QStringList found;
        for (const QJsonObject &entry : m_sim.requestsTo("/statistics.do"))
            if (entry.value("query").toString() == query)
                found << entry.value("body").toString();
        return found;
    };
    QTRY_VERIFY(bodies("systemName=saas_pcclient_btnclick").contains("Ver=3.2.1.8&uid=3001&marker=1"));
    QTest::qWait(200);
    // Compares the whole list, so a duplicate or a wrongly accepted line fails as well; the wait
    // above gives such a straggler time to arrive.
    QCOMPARE(bodies("systemName=saas_pcclient_dmpInfo"), QStringList{"Ver=3.2.1.8&dmp=a.dmp"});
}

// A screen not larger than 1366 x 768 (the offscreen one): maximising leaves
// the window as it is, with the button checked; the next click restores
// nothing either.
// A screen smaller than the normal size (a scale set twice): maximised, the
// window fills the work area; back, it is as large as the work area at most,
// and on it.
void TestMfFrame::maximiseOnASmallScreen()
{
    MainFrame frame;
    frame.setGeometry(10, 10, 1366, 768);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRect area = frame.screen()->availableGeometry();
    QVERIFY2(area.width() <= 1366 || area.height() <= 768, "the offscreen screen is expected to be small");
    auto *maxbtn = frame.findChild<QAbstractButton *>("maxbtn");
    // setChecked() does not emit clicked(), so the test sets the state a click would leave and
    // then calls the handler itself.
    maxbtn->setChecked(true);
    frame.OnMaxBtnClicked();
    QTRY_COMPARE(frame.geometry(), area);
    maxbtn->setChecked(false);
    frame.OnMaxBtnClicked();
    // boundedTo() limits width and height separately: a work area of 1280 x 1024 would give 1280 x
    // 768.
    QTRY_COMPARE(frame.size(), QSize(1366, 768).boundedTo(area.size()));
    QVERIFY2(area.contains(frame.geometry()), qPrintable(QStringLiteral("at %1,%2 %3x%4")
                                                             .arg(frame.x()).arg(frame.y())
                                                             .arg(frame.width()).arg(frame.height())));
}

QTEST_MAIN(TestMfFrame)
#include "tst_mf_frame.moc"
