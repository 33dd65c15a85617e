// The pushed-alarm card with a hostile picture: an 8 KB PNG of 8192 x 8192
// pixels (256 MB in 32 bits), plain through the REST client and encrypted
// through the SDK, from the simulator's alarm pictures. The card shows it at
// its label's size; the process grows by at most 20 MB for it and no event
// of the GUI thread takes over 100 ms of its processor time.

#include "cardtestsupport.h"
#include "peakmemory.h"
#include "pushedmsgwnd.h"
#include "tavlovistrea.h"
#include "testpaths.h"
#include "websocketlink.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <ctime>

namespace {

qint64 threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Times every event the GUI thread handles, the outermost delivery only (an
// event sent from inside another counts with it): its processor time, which
// a loaded machine does not stretch, and its wall time.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        // Read now: the delivery may delete the receiver.
        const char *className = receiver->metaObject()->className();
        const int type = int(event->type());
        const qint64 cpu = threadCpuUs();
        QElapsedTimer wall;
        wall.start();
        const bool done = QApplication::notify(receiver, event);
        const qint64 spent = threadCpuUs() - cpu;
        if (spent > m_longestCpuUs) {
            m_longestCpuUs = spent;
            m_longestWhat = QStringLiteral("event %1 to %2").arg(type).arg(QLatin1String(className));
        }
        m_longestWallMs = qMax(m_longestWallMs, wall.elapsed());
        --m_depth;
        return done;
    }

    void resetTimes()
    {
        m_longestCpuUs = 0;
        m_longestWallMs = 0;
        m_longestWhat.clear();
    }
    qint64 longestCpuMs() const { return m_longestCpuUs / 1000; }
    qint64 longestWallMs() const { return m_longestWallMs; }
    QString longestWhat() const { return m_longestWhat; }

private:
    int m_depth = 0;
    qint64 m_longestCpuUs = 0;
    qint64 m_longestWallMs = 0;
    QString m_longestWhat;
};

TimedApplication *timedApp()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

QLabel *pictureLabel(CPushedMsgWnd *card)
{
    return card->findChild<QLabel *>("msgPicLab");
}

QPixmap shown(CPushedMsgWnd *card)
{
    return pictureLabel(card)->pixmap(Qt::ReturnByValue);
}

} // namespace

class TestAppcCardPicture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void largePicture_data();
    void largePicture();

private:
    QJsonObject push(const QJsonObject &command, QJsonObject *stored = nullptr);
    QJsonObject keep(bool encrypted);
    bool showsPicture(bool encrypted, qint64 id, const std::function<void()> &pushIt);
    CloudSimProcess m_sim;
    CWebSocketLink *m_link = nullptr;
    std::unique_ptr<CPushedMsgWnd> m_card;
};

void TestAppcCardPicture::initTestCase()
{
    appc::openCardSession(m_sim, this, m_card, m_link);
    if (QTest::currentTestFailed())
        return;

    // A plain and an encrypted alarm with usual pictures first: what the
    // first of each costs (the SDK, fonts, styles, the pools) is not counted.
    m_card.reset(new CPushedMsgWnd);
    m_card->move(100, 100);
    for (const bool encrypted : {false, true}) {
        const qint64 id = encrypted ? 7002 : 7001;
        QVERIFY(showsPicture(encrypted, id, [&] { push({{"encrypted", encrypted}, {"id", id}}); }));
    }
}

void TestAppcCardPicture::cleanupTestCase()
{
    if (m_card) {
        m_card->hide();
        m_card->stopPictureThread();
    }
    m_card.reset();
    delete m_link;
}

QJsonObject TestAppcCardPicture::push(const QJsonObject &command, QJsonObject *stored)
{
    const QJsonObject reply = m_sim.post("/__admin/appcentre/alarm", QJsonDocument(command).toJson()).json();
    if (stored)
        *stored = reply.value("data").toObject().value("stored").toObject();
    return reply.value("data").toObject().value("alarm").toObject();
}

// An alarm the simulator keeps (its picture is served under /pictures/alarms/,
// in the picture mode, at the address the alarm list hands out); the card is
// not shown it.
QJsonObject TestAppcCardPicture::keep(bool encrypted)
{
    std::unique_ptr<CPushedMsgWnd> card = std::move(m_card);
    QSignalSpy delivered(m_link, &CWebSocketLink::sigGetAlarmMsg);
    QJsonObject stored;
    QJsonObject kept = push({{"encrypted", encrypted}}, &stored);
    delivered.wait(10000);
    m_card = std::move(card);
    kept.insert("picUrl", stored.value("picUrl"));
    return delivered.count() == 1 ? kept : QJsonObject();
}

// Pushes with pushIt and waits until the card shows the alarm's picture: a
// plain one once the REST client handed it over, an encrypted one once the
// placeholder gave way to it.
bool TestAppcCardPicture::showsPicture(bool encrypted, qint64 id, const std::function<void()> &pushIt)
{
    QSignalSpy pictures(CHttpClient::getInstance(), &CHttpClient::GetPicContentSig);
    pushIt();
    return QTest::qWaitFor(
        [&] {
            if (m_card->msgInfo().id != id || shown(m_card.get()).isNull())
                return false;
            if (encrypted)
                return pictureLabel(m_card.get())->styleSheet().isEmpty();
            return std::any_of(pictures.begin(), pictures.end(), [id](const QList<QVariant> &args) {
                return args.at(1).toString() == CPushedMsgWnd::pictureName(id);
            });
        },
        20000);
}

void TestAppcCardPicture::largePicture_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain, through the REST client") << false;
    QTest::newRow("encrypted, through the SDK") << true;
}

void TestAppcCardPicture::largePicture()
{
    QFETCH(bool, encrypted);
    const QJsonObject kept = keep(encrypted);
    const QString id = kept.value("id").toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(m_sim.post("/__admin/alarmpics", R"({"mode":"large"})").status, 200);
    const QString picUrl = kept.value("picUrl").toString();
    QVERIFY2(picUrl.contains(QStringLiteral("/pictures/alarms/%1.jpg").arg(id)), qPrintable(picUrl));
    if (!encrypted) {
        // What the card is sent (an encrypted one is the same file encrypted).
        const QUrl url(picUrl);
        const CloudSimProcess::Reply served = m_sim.get(url.path() + '?' + url.query(QUrl::FullyEncoded));
        QCOMPARE(served.status, 200);
        QVERIFY2(served.body.size() < 16 * 1024, qPrintable(QString::number(served.body.size())));
        QBuffer file;
        file.setData(served.body);
        QCOMPARE(QImageReader(&file).size(), QSize(8192, 8192));
    }

    QVERIFY(peakmemory::ResetPeak());
    const long start = peakmemory::PeakKiB();
    QVERIFY(start > 0);
    timedApp()->resetTimes();
    QVERIFY2(showsPicture(encrypted, id.toLongLong(),
                          [&] {
                              push({{"encrypted", encrypted}, {"id", id.toLongLong()}, {"picUrl", picUrl},
                                    {"deviceSerial", kept.value("deviceSerial").toString()}});
                          }),
             "the picture was not shown");
    const long grown = peakmemory::PeakKiB() - start;
    qInfo() << "peak grown by" << grown / 1024 << "MiB; longest GUI event" << timedApp()->longestCpuMs()
            << "ms of processor time (" << timedApp()->longestWhat() << "), longest wall" << timedApp()->longestWallMs()
            << "ms";

    // Kept at the label's size, not the picture's.
    QLabel *label = pictureLabel(m_card.get());
    QCOMPARE(shown(m_card.get()).size(), label->size() * label->devicePixelRatioF());
    QVERIFY2(grown <= 20 * 1024, qPrintable(QStringLiteral("grown by %1 KiB").arg(grown)));
    QVERIFY2(timedApp()->longestCpuMs() <= 100,
             qPrintable(QStringLiteral("an event took %1 ms of the GUI thread (%2)")
                            .arg(timedApp()->longestCpuMs())
                            .arg(timedApp()->longestWhat())));
    QCOMPARE(m_sim.post("/__admin/alarmpics", R"({"mode":""})").status, 200);
}

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAppcCardPicture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appc_cardpicture.moc"
