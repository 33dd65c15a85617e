// Names from the service and from devices are shown as they are written: with
// the simulator serving every name with markup appended (a bold tag and a
// picture read from /dev/zero), the host's pages that show names open within
// a second and never hold the GUI thread for as long while their names come
// in, and no label, tool tip or row of theirs takes a name for markup. A
// label that did would hold the GUI thread while it reads the picture.

#include "hostpagesfixture.h"
#include "plainnames.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

QJsonObject markedData()
{
    QJsonObject data = CloudSimProcess::demoData();
    data.insert(QStringLiteral("nameMarkup"), plainnames::markup());
    return data;
}

} // namespace

class TestHostPlainNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();

private:
    QTemporaryDir m_home;
    CloudSimProcess m_sim {markedData()};
    QWidget m_launcher;
    std::unique_ptr<MainClient> m_host;
};

// opens: opens the page and returns the widget that shows its names.
using PageOpener = std::function<QWidget *(MainClient *host)>;
Q_DECLARE_METATYPE(PageOpener)

void TestHostPlainNames::initTestCase()
{
    const QString failed = hostpages::startHost(m_home, m_sim, m_launcher, m_host);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestHostPlainNames::cleanupTestCase()
{
    hostpages::stopHost(m_launcher, m_host);
}

void TestHostPlainNames::pages_data()
{
    QTest::addColumn<PageOpener>("open");
    // Whether opening first builds the page (or waits for the service): then
    // only the time its names take counts.
    QTest::addColumn<bool>("builds");
    // Organisations and camera cards of the resource panel.
    QTest::newRow("live view") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnPlayRealBtnClicked();
        return host;
    }) << false;
    QTest::newRow("playback") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnPlayBackBtnClicked();
        return host;
    }) << true;
    QTest::newRow("alarms") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnMessageBtnClicked();
        return host;
    }) << true;
    // A message pressed in the list: its detail beside the list.
    QTest::newRow("alarms, detail") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnMessageBtnClicked();
        QListWidget *list = host->findChild<QListWidget *>(QStringLiteral("CListCtrl"));
        if (!list || !QTest::qWaitFor([list] { return list->count() > 0 && list->itemWidget(list->item(0)); }, 15000))
            return nullptr;
        // An encrypted message asks for its camera's code first: the question is dismissed.
        QTimer dismiss;
        dismiss.setInterval(50);
        QObject::connect(&dismiss, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        dismiss.start();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        return host->findChild<QWidget *>(QStringLiteral("detailPage"));
    }) << false;
    QTest::newRow("LAN devices") << PageOpener([](MainClient *host) -> QWidget * {
        host->OnDevSetupBtnClicked();
        return host;
    }) << true;
}

void TestHostPlainNames::pages()
{
    QFETCH(PageOpener, open);
    QFETCH(bool, builds);
    MainClient *host = m_host.get();
    QElapsedTimer opening;
    opening.start();
    QWidget *page = open(host);
    const qint64 openMs = opening.elapsed();
    // From here the page's names come in and are laid out: a label that read
    // a picture named in one would hold the GUI thread.
    plainnames::StallWatch stalls;
    QVERIFY2(page, "the page did not open");
    // The page's names from the simulator (the LAN's wait for the devices' answers).
    QTRY_VERIFY_WITH_TIMEOUT(plainnames::showsName(page), 15000);
    const qint64 namesMs = opening.elapsed();
    QTest::qWait(200); // layouts and rows that follow the data
    const QString failed = plainnames::verdict(openMs, namesMs, builds, stalls);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

QTEST_MAIN(TestHostPlainNames)
#include "tst_hostplainnames.moc"
