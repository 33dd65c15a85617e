// Names from the service are shown as they are written on the launcher's
// pages: with the simulator serving every company, application, category and
// member name with markup appended (a bold tag and a picture read from
// /dev/zero), the workbench, the company chooser and a pushed alarm's card
// open within a second, never hold the GUI thread for as long, and no label,
// tool tip or row of theirs takes a name for markup.

#include "mainframetestsupport.h"

#include "corpwnd.h"
#include "plainnames.h"
#include "pushedmsgwnd.h"
#include "testskip.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace mfwin;

namespace {

QJsonObject markedData()
{
    QJsonObject data = CloudSimProcess::demoData();
    data.insert(QStringLiteral("nameMarkup"), plainnames::markup());
    return data;
}

// An alarm pushed to the launcher, as the service frames it.
QString pushedAlarm(const QString &deviceName)
{
    const QJsonObject inner{{"id", "301"},           {"alarmType", QStringLiteral("移动侦测") + plainnames::markup()},
                            {"deviceSerial", "F31640037"}, {"deviceName", deviceName},
                            {"companyId", 20001}};
    const QJsonObject eps{
        {"alert", QJsonArray{QJsonObject{{"body", QString::fromUtf8(QJsonDocument(inner).toJson())}}}}};
    const QJsonObject outer{{"msgType", 10005},
                            {"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"eps", eps}}).toJson())}};
    return QString::fromUtf8(QJsonDocument(outer).toJson());
}

} // namespace

// open: opens the page over the signed-in window and returns the widget that shows its names.
using PageOpener = std::function<QWidget *(MainFrame *frame, CloudSimProcess &sim)>;
Q_DECLARE_METATYPE(PageOpener)

class TestMfPlainNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();

private:
    CloudSimProcess m_sim {markedData()};
    std::unique_ptr<Window> m_win;
};

void TestMfPlainNames::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    // The member's company and name as the sign-in reply gives them.
    CGlobalParam::g_UserInfo.businessEntity += plainnames::markup();
    CGlobalParam::g_UserInfo.nickName = QStringLiteral("演示") + plainnames::markup();
}

void TestMfPlainNames::cleanupTestCase()
{
    m_win.reset();
}

void TestMfPlainNames::pages_data()
{
    QTest::addColumn<PageOpener>("open");
    // Whether opening first builds the page (or waits for the service): then
    // only the time its names take counts.
    QTest::addColumn<bool>("builds");
    // Categories, tiles, the company's and the member's names.
    QTest::newRow("workbench") << PageOpener([this](MainFrame *, CloudSimProcess &) -> QWidget * {
        m_win.reset(new Window);
        m_win->open(false);
        return m_win->frame.get();
    }) << true;
    QTest::newRow("company chooser") << PageOpener([](MainFrame *frame, CloudSimProcess &) -> QWidget * {
        if (!frame)
            return nullptr;
        frame->findChild<QPushButton *>(QStringLiteral("corpBtn"))->click();
        return frame->findChild<CCorpWnd *>();
    }) << false;
    QTest::newRow("pushed alarm") << PageOpener([](MainFrame *frame, CloudSimProcess &sim) -> QWidget * {
        if (!frame)
            return nullptr;
        if (!QTest::qWaitFor([&sim] {
                return sim.post("/__admin/launcher/push", "{}").json().value("data").toObject().value("open").toInt() > 0;
            }, 10000))
            return nullptr;
        sim.wsSend(QStringLiteral("/ws/10003/"), pushedAlarm(QStringLiteral("总部大门") + plainnames::markup()));
        return frame->pushedMsgWnd();
    }) << true;
}

void TestMfPlainNames::pages()
{
    QFETCH(PageOpener, open);
    QFETCH(bool, builds);
    QElapsedTimer opening;
    opening.start();
    QWidget *page = open(m_win ? m_win->frame.get() : nullptr, m_sim);
    const qint64 openMs = opening.elapsed();
    // From here the page's names come in and are laid out: a label that read
    // a picture named in one would hold the GUI thread.
    plainnames::StallWatch stalls;
    QVERIFY2(page, "the page did not open");
    QTRY_VERIFY_WITH_TIMEOUT(page->isVisible() && plainnames::showsName(page), 15000);
    const qint64 namesMs = opening.elapsed();
    QTest::qWait(200); // rows that follow the data
    const QString failed = plainnames::verdict(openMs, namesMs, builds, stalls);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

QTEST_MAIN(TestMfPlainNames)
#include "tst_mf_plainnames.moc"
