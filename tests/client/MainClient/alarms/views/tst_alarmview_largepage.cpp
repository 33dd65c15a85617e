// A page of 30 alarms whose pictures are of 8192 x 8192 pixels (the largest
// the reader takes), in the module against the simulator: 8 KB PNGs, and
// JPEGs whose 3 or 4 components come in scans of their own (a decoder would
// keep 384 or 512 MiB of each). The page, its detail page and its big
// picture cost the process little memory and never hold the GUI thread.
// The GUI thread's times leave out what the loaded machine takes from it.
// Beside hostile pictures that each cost a decoder up to a second, the
// usual pictures of a page come in about as soon as on a page of their own,
// and what the page took goes back once it is done.

#include "alarmdeskfixture.h"
#include "alarmpicdecoder.h"
#include "decodeclock.h"
#include "safeimagereader.h"
#include "encodedpictures.h"
#include "winmsg.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <time.h>

#include <malloc.h>

namespace {

// The program's allocator as its main sets it, before any thread starts:
// two heaps for all threads (what the page frees comes back to them).
const int kProgramsHeaps = mallopt(M_ARENA_MAX, 2);

} // namespace

class TestAlarmViewLargePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageOfLargePictures_data();
    void pageOfLargePictures();
    void hostileBesideUsual_data();
    void hostileBesideUsual();
    void leftPagesStopTheirWork();

private:
    // The rows' pictures: mode (an empty one: the usual pictures) for ids
    // (none: all), or picture, the test's own, when given.
    bool SetPictures(const QString& mode, const QList<quint64>& ids = {}, const QByteArray& picture = {});
    AlertDesk* Make();
    bool Settled();
    // From the module's start until rows (all: every row) have their pictures, in ms; -1 if not within a minute.
    qint64 PageTime(const QSet<quint64>& rows = {});
    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<AlertDesk> m_desk;
};

void TestAlarmViewLargePage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<CAlarmMsgWnd*>("CAlarmMsgWnd*");
    QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString()));
    QVERIFY(alarmview::Reset(m_sim));
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    m_host->show();
    QVERIFY(WinMsg_RegisterWindow(HWND(m_host->winId())));
}

void TestAlarmViewLargePage::cleanupTestCase()
{
    m_desk.reset();
    WinMsg_UnregisterWindow(HWND(m_host->winId()));
    QVERIFY(m_sim.stop());
}

AlertDesk* TestAlarmViewLargePage::Make()
{
    m_desk = alarmview::MakeDesk(m_sim, m_host.get());
    return m_desk.get();
}

bool TestAlarmViewLargePage::SetPictures(const QString& mode, const QList<quint64>& ids, const QByteArray& picture)
{
    QJsonObject command{{QStringLiteral("mode"), mode}};
    QJsonArray list;
    for (quint64 id : ids)
        list.append(double(id));
    if (!ids.isEmpty())
        command.insert(QStringLiteral("ids"), list);
    if (!picture.isEmpty())
        command.insert(QStringLiteral("pictureBase64"), QString::fromLatin1(picture.toBase64()));
    return m_sim.post("/__admin/alarmpics", QJsonDocument(command).toJson(QJsonDocument::Compact)).status == 200;
}

bool TestAlarmViewLargePage::Settled()
{
    return alarmview::DeskSettled(m_desk.get(), 60000);
}

void TestAlarmViewLargePage::pageOfLargePictures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("shown"); // decoded, or refused by the reader
    QTest::newRow("8 KB PNGs") << QStringLiteral("large") << true;
    QTest::newRow("JPEGs of 3 components in scans of their own") << QStringLiteral("multiscan3") << false;
    QTest::newRow("JPEGs of 4 components in scans of their own") << QStringLiteral("multiscan4") << false;
}

void TestAlarmViewLargePage::pageOfLargePictures()
{
    QFETCH(QString, mode);
    QFETCH(bool, shown);
    // The module once with usual pictures: what its first page costs
    // (fonts, styles, the SDK) is not counted.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":""})").status == 200);
    Make();
    QVERIFY(Settled());
    m_desk.reset();
    QVERIFY(m_sim.post("/__admin/alarmpics", QStringLiteral(R"({"mode":"%1"})").arg(mode).toUtf8()).status == 200);
    QVERIFY(m_sim.get(alarmview::PicturePath(alarmview::FirstOf(m_sim, 0))).status == 200);

    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    QVERIFY(before > 0);
    // The module's form is built in one go (not a picture's work): the
    // clock starts once it is up.
    Make();
    alarmview::StallProbe probe;
    QVERIFY(Settled());
    qInfo() << "page of 30 in" << probe.elapsed() << "ms; peak grown by" << (peakmemory::PeakKiB() - before) / 1024
            << "MiB; longest GUI event" << probe.longestUnqueued() << "ms," << probe.longestCpu() << "ms of CPU";
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    QCOMPARE(rows.size(), 30);
    int plain = -1;
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY2(rows.at(i)->GetPixmap().isNull() != shown, qPrintable(QString::number(rows.at(i)->GetMsgId())));
        // A row keeps what it shows: a thumbnail, not the picture.
        QVERIFY(rows.at(i)->GetPixmap().width() <= 2 * 101);
        if (plain < 0 && rows.at(i)->AlarmInfo().isEncrypt == "0")
            plain = i;
    }
    QVERIFY(plain >= 0);
    if (!shown) {
        // Refused by the reader, each at once: what is bounded is memory.
        // (The GUI thread's part, 30 failure looks arriving together, is
        // the module's own and no picture's.)
        probe.stop();
        const long grown = peakmemory::PeakKiB() - before;
        QVERIFY2(grown < 300 * 1000 * 1000 / 1024, qPrintable(QStringLiteral("grown by %1 MiB").arg(grown / 1024)));
        m_desk.reset();
        return;
    }

    // The detail page and the big picture show the picture at their sizes.
    m_desk->ListCtrl()->PressRow(plain);
    auto* detail = m_desk->findChild<QWidget*>("picNtRtyWgt")->findChild<QLabel*>("picLab");
    QTRY_VERIFY_WITH_TIMEOUT(detail->pixmap(Qt::ReturnByValue).width() > 101, 10000);
    QVERIFY(detail->pixmap(Qt::ReturnByValue).width() <= 2 * detail->width());
    auto* bigBtn = m_desk->findChild<QPushButton*>("bigPicBut");
    QVERIFY(bigBtn->isEnabled());
    bigBtn->click();
    auto* big = m_desk->findChild<QWidget*>("BigPicWgt");
    QVERIFY(big && big->isVisible());
    auto* bigPic = big->findChild<QLabel*>("picLbl");
    QTRY_VERIFY_WITH_TIMEOUT(bigPic->pixmap(Qt::ReturnByValue).width() > detail->width(), 10000);
    QVERIFY(bigPic->pixmap(Qt::ReturnByValue).width() <= 2 * bigPic->width());
    big->findChild<QPushButton*>("clsBtn")->click();
    QVERIFY(!big->isVisible());
    // Closed, the big picture is dropped.
    QVERIFY(bigPic->pixmap(Qt::ReturnByValue).isNull());
    probe.stop();

    const long grown = peakmemory::PeakKiB() - before;
    qInfo() << "with the detail page and the big picture: peak grown by" << grown / 1024 << "MiB; longest GUI event"
            << probe.longestUnqueued() << "ms," << probe.longestCpu() << "ms of CPU";
    QVERIFY2(grown < 300 * 1024, qPrintable(QStringLiteral("grown by %1 MiB").arg(grown / 1024)));
    // The GUI thread's longest work in one go, here 30-130 ms (the big
    // picture put on screen), on a machine up to three times as slow. A
    // decode on the GUI thread is not what this looks for: the reader
    // aborts a test there at once.
    QVERIFY2(probe.longestCpu() < 400,
             qPrintable(QStringLiteral("the GUI thread worked for %1 ms in one go").arg(probe.longestCpu())));
    // The time on the clock also counts the GUI's round trips to its X
    // server, which wait on that server's turn on a loaded machine: a looser
    // bound than the CPU's.
    QVERIFY2(probe.longestUnqueued() < 500,
             qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(probe.longestUnqueued())));
    m_desk.reset();
}

qint64 TestAlarmViewLargePage::PageTime(const QSet<quint64>& rows)
{
    QElapsedTimer clock;
    Make();
    clock.start();
    const bool in = QTest::qWaitFor(
        [&] {
            const QList<CAlarmMsgWnd*> all = m_desk->ListCtrl()->GetItemWnds();
            if (all.size() < 30)
                return false;
            for (CAlarmMsgWnd* w : all)
                if ((rows.isEmpty() || rows.contains(w->GetMsgId())) && !w->HasFinishLoadImg())
                    return false;
            return true;
        },
        60000);
    const qint64 took = clock.elapsed();
    if (!in)
        return -1;
    for (CAlarmMsgWnd* w : m_desk->ListCtrl()->GetItemWnds())
        if ((rows.isEmpty() || rows.contains(w->GetMsgId())) && w->GetPixmap().isNull())
            return -1;
    return took;
}

void TestAlarmViewLargePage::hostileBesideUsual_data()
{
    QTest::addColumn<QStringList>("hostile"); // the modes of the hostile rows, in turn
    QTest::addColumn<QByteArrayList>("pictures"); // or the pictures of the hostile rows, in turn
    // Each refused once its scans pass what encoders write, or decoded,
    // costly ones in the large pictures' lane.
    QTest::newRow("24 of every costly layout, 6 usual")
        << QStringList{"paeth", "adam7", "chunks", "scans", "arithmetic", "progressive"} << QByteArrayList();
    // Each decoded, a second of CPU, in the large pictures' lane.
    QTest::newRow("24 progressive 8192 square JPEGs, 6 usual") << QStringList{"progressive"} << QByteArrayList();
    // Each refused once its scans pass what any encoder writes, the segment
    // that skips nothing notwithstanding.
    QTest::newRow("24 JPEGs of 127 scans behind a segment of length 0, 6 usual")
        << QStringList{"shortsegment"} << QByteArrayList();
    // Planned below a camera's picture at a row's size, each costs several
    // times that: counted scan by scan, they leave the usual lane before
    // they have cost more than a camera's picture, and are stopped past
    // twice their plan in the large one. 3,419 bytes each, each
    // component's scans in a row or the components in turn.
    QTest::newRow("24 arithmetic 1152 square JPEGs whose scans walk 16 times, 6 usual")
        << QStringList()
        << QByteArrayList{encodedpictures::RepeatedArithmeticScansJpeg(1152, 16),
                          encodedpictures::RepeatedArithmeticScansJpeg(1152, 16, true)};
    // 2048 square, about a byte a block, every coefficient of every block
    // worked out: priced by its coefficients.
    QTest::newRow("24 arithmetic 2048 square JPEGs, every block's last coefficient set, 6 usual")
        << QStringList() << QByteArrayList{encodedpictures::FullBandArithmeticJpeg(2048)};
    // 2,798 bytes expanded to four bytes a pixel pass by pass: planned as
    // the large lane's.
    QTest::newRow("24 interlaced palette PNGs of 4700 square, 6 usual")
        << QStringList() << QByteArrayList{encodedpictures::InterlacedPalettePng(4700)};
}


// 24 hostile and 6 usual 1080p pictures on a page, every fifth row usual:
// the usual rows have their pictures within twice the time a page of 30
// usual ones takes. The two pages take turns, three times each, on the
// same machine; their middle times are compared.
void TestAlarmViewLargePage::hostileBesideUsual()
{
    QFETCH(QStringList, hostile);
    QFETCH(QByteArrayList, pictures);
    // A few KB each, or a byte a block.
    for (const QByteArray& picture : pictures)
        QVERIFY(!picture.isEmpty() && picture.size() < 96 * 1024);
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":"","width":1920,"height":1080})").status == 200);
    // The module once: what its first page costs (fonts, styles, the SDK)
    // is not counted.
    Make();
    QVERIFY(Settled());
    QList<quint64> ids;
    QHash<quint64, QString> plain; // the plain rows' picture addresses
    for (CAlarmMsgWnd* w : m_desk->ListCtrl()->GetItemWnds()) {
        ids.append(w->GetMsgId());
        if (w->AlarmInfo().isEncrypt == "0")
            plain.insert(w->GetMsgId(), alarmview::PicturePath(w->AlarmInfo()));
    }
    m_desk.reset();
    QCOMPARE(ids.size(), 30);
    QSet<quint64> usual;
    for (int i = 4; i < ids.size(); i += 5)
        usual.insert(ids.at(i));
    // The hostile rows' pictures; made in the simulator before a page asks
    // (a plain alarm's picture needs no token, only its address).
    const auto makeHostile = [&] {
        QSet<QString> made;
        for (int i = 0; i < ids.size(); ++i) {
            if (usual.contains(ids.at(i)))
                continue;
            const int turn = i - i / 5;
            const QString mode = pictures.isEmpty() ? hostile.at(turn % hostile.size()) : QStringLiteral("given");
            if (!SetPictures(mode, {ids.at(i)}, pictures.isEmpty() ? QByteArray() : pictures.at(turn % pictures.size())))
                return false;
            if (plain.contains(ids.at(i)) && !made.contains(mode)) {
                if (m_sim.get(plain.value(ids.at(i)), 30000).status != 200)
                    return false;
                made.insert(mode);
            }
        }
        return true;
    };
    std::vector<qint64> usualPage, mixedPage, grownMiB, heldMiB;
    for (int round = 0; round < 3; ++round) {
        QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":""})").status == 200);
        usualPage.push_back(PageTime());
        m_desk.reset();
        QVERIFY(usualPage.back() >= 0);
        QVERIFY(makeHostile());
        QVERIFY(peakmemory::ResetPeak());
        const long peakBefore = peakmemory::PeakKiB();
        const long residentBefore = peakmemory::ResidentKiB();
        mixedPage.push_back(PageTime(usual));
        QVERIFY2(mixedPage.back() >= 0, "the usual rows did not get their pictures");
        // The hostile rows end too, each refused or shown small.
        QVERIFY(Settled());
        for (CAlarmMsgWnd* w : m_desk->ListCtrl()->GetItemWnds())
            QVERIFY(w->GetPixmap().width() <= 2 * 101);
        grownMiB.push_back((peakmemory::PeakKiB() - peakBefore) / 1024);
        m_desk.reset();
        heldMiB.push_back((peakmemory::ResidentKiB() - residentBefore) / 1024);
    }
    std::sort(usualPage.begin(), usualPage.end());
    std::sort(mixedPage.begin(), mixedPage.end());
    qInfo() << "usual rows in" << mixedPage << "ms beside 24 hostile ones; a page of 30 usual ones in" << usualPage
            << "ms; the mixed page grew the peak by" << grownMiB << "MiB and left" << heldMiB << "MiB held";
    QVERIFY2(mixedPage[1] <= 2 * usualPage[1],
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(mixedPage[1]).arg(usualPage[1])));
    std::sort(heldMiB.begin(), heldMiB.end());
    QVERIFY2(heldMiB[1] < 64, qPrintable(QStringLiteral("%1 MiB held after the page").arg(heldMiB[1])));
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":"","width":640,"height":360})").status == 200);
}

// A page of 30 hostile pictures (arithmetic 3840 square JPEGs whose scans
// walk 16 times, 3,419 bytes, planned large, about 3 s of CPU each before
// their cost was counted) opened and left three times, each time once all
// its pictures have come and the large lane decodes them; a page of usual
// pictures opened right after. The work for the pages that have gone is
// dropped or stopped: the usual page comes in within twice its time
// alone, and what the process spends from the last leaving until its
// lanes are idle, that page included, is within what the usual page takes
// alone and one hostile picture's decode (measured in the same run).
// Alone and after take turns, three times each.
void TestAlarmViewLargePage::leftPagesStopTheirWork()
{
    const QByteArray hostile = encodedpictures::RepeatedArithmeticScansJpeg(3840, 16);
    QVERIFY(!hostile.isEmpty() && hostile.size() < 4096);
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":"","width":1920,"height":1080})").status == 200);
    // The module once: what its first page costs is not counted.
    QVERIFY(SetPictures(QString()));
    Make();
    QVERIFY(Settled());
    m_desk.reset();
    QThreadPool* large = CAlarmPicDecoder::LargeLane();
    QThreadPool* pool = CAlarmPicDecoder::Pool();
    const auto processCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    const auto idle = [&] {
        return QTest::qWaitFor([&] { return large->activeThreadCount() == 0 && pool->activeThreadCount() == 0; },
                               120000);
    };
    // One hostile picture's decode in the large lane, at a row's size.
    qint64 oneHostileMs = 0;
    std::thread([&] {
        const qint64 start = DecodeClock::ThreadCpuNs();
        SafeImageReader::Terms terms;
        terms.lane = SafeImageReader::LargeLane;
        SafeImageReader::Result result = SafeImageReader::Broken;
        SafeImageReader::read(hostile, QSize(101, 57), terms, &result);
        oneHostileMs = (DecodeClock::ThreadCpuNs() - start) / 1000000;
    }).join();
    std::vector<qint64> alone, after, cpuAlone, cpuAfter, idleMs;
    for (int round = 0; round < 3; ++round) {
        QVERIFY(SetPictures(QString()));
        qint64 cpu = processCpuMs();
        alone.push_back(PageTime());
        QVERIFY(alone.back() >= 0);
        QVERIFY(idle());
        cpuAlone.push_back(processCpuMs() - cpu);
        m_desk.reset();
        for (int left = 0; left < 3; ++left) {
            QVERIFY(SetPictures(QStringLiteral("given"), {}, hostile));
            const int asked = m_sim.requestsUnder(QStringLiteral("/pictures/alarms/")).size();
            Make();
            // Left once every picture of the page has come and the large lane decodes them.
            QElapsedTimer looked;
            bool allCame = false;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (!allCame && (!looked.isValid() || looked.elapsed() > 200)) {
                        looked.start();
                        allCame = m_sim.requestsUnder(QStringLiteral("/pictures/alarms/")).size() >= asked + 30;
                    }
                    return allCame && large->activeThreadCount() == large->maxThreadCount();
                },
                60000));
            m_desk.reset();
        }
        cpu = processCpuMs();
        QVERIFY(SetPictures(QString()));
        after.push_back(PageTime());
        QVERIFY(after.back() >= 0);
        QElapsedTimer wall;
        wall.start();
        QVERIFY(idle());
        idleMs.push_back(wall.elapsed());
        cpuAfter.push_back(processCpuMs() - cpu);
        m_desk.reset();
    }
    std::sort(alone.begin(), alone.end());
    std::sort(after.begin(), after.end());
    std::sort(cpuAlone.begin(), cpuAlone.end());
    std::sort(cpuAfter.begin(), cpuAfter.end());
    qInfo() << "a page of usual pictures alone in" << alone << "ms," << cpuAlone
            << "ms of CPU; right after three pages of hostile ones left in" << after << "ms," << cpuAfter
            << "ms of CPU until idle (idle" << idleMs << "ms after the page came in); one hostile picture"
            << oneHostileMs << "ms of CPU";
    QVERIFY2(after[1] <= 2 * alone[1], qPrintable(QStringLiteral("%1 ms against %2 ms").arg(after[1]).arg(alone[1])));
    QVERIFY2(cpuAfter[1] <= cpuAlone[1] + oneHostileMs,
             qPrintable(QStringLiteral("%1 ms of CPU against %2 ms and %3 ms")
                            .arg(cpuAfter[1])
                            .arg(cpuAlone[1])
                            .arg(oneHostileMs)));
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":"","width":640,"height":360})").status == 200);
}

QTEST_MAIN(TestAlarmViewLargePage)
#include "tst_alarmview_largepage.moc"
