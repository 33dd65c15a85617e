// The download dialog in the playback module under the test X server against
// the service simulator: two cloud cameras play in the 2x2 grid, the dialog
// opens on them, finds the cloud fragments of a minute of the cloud-only
// camera, downloads them through the queue, and the file decodes. Each page
// of the dialog draws its texts whole at the size the module has in a
// 1366 x 768 main window. Pictures of the dialog are kept as
// tests/artifacts/clddown_{camera2x2,result,queue}.png.

#include "calendarwnd.h"
#include "testpaths.h"
#include "childwndplay.h"
#include "clddownwnd.h"
#include "downgrplst.h"
#include "downvditem.h"
#include "downvdlst.h"
#include "moduleglobals.h"
#include "orgcamwnd.h"
#include "recalltestsupport.h"
#include "recallview.h"
#include "singledevitem.h"
#include "singlevditem.h"
#include "textfit.h"
#include "../../../platform/vistrea/mp4probe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

using namespace RecallTest;

namespace {

const int kWaitMs = 30000;
// A camera with cloud storage in use and the default plan (ten minutes every hour).
const char kCloudCamera[] = "F31640037";

// The playback module's room in a 1366 x 768 main window.
const QSize kModuleSize(1297, 696);

void keep(QWidget* window, const char* name)
{
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(window->grab().save(dir + QStringLiteral("/clddown_%1.png").arg(QLatin1String(name))));
    const QStringList cuts = textfit::cutTexts(window);
    QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1: %2 texts cut, the first: %3")
                                            .arg(QLatin1String(name))
                                            .arg(cuts.size())
                                            .arg(cuts.value(0))));
}

QStringList mp4Files(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TstCldDownEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void playQueryDownloadDecode();

private:
    void startPane(int index, const char* serial, int id);

    Service m_service;
    QTemporaryDir m_dir;
    std::unique_ptr<CRecallView> m_module;
};

void TstCldDownEndToEnd::initTestCase()
{
    qRegisterMetaType<std::string>("std::string");
    qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
    QVERIFY2(startService(&m_service), qPrintable(m_service.error));
    QVERIFY(!writeCfg(m_dir).isEmpty());
}

void TstCldDownEndToEnd::cleanupTestCase()
{
    m_module.reset();
    if (m_service.sim)
        QVERIFY(m_service.sim->stop());
}

void TstCldDownEndToEnd::startPane(int index, const char* serial, int id)
{
    emit m_module->WhichPlayWndClickedSig(camera_information(), index);
    emit m_module->ResourcePanel()->OnItemDkClicked(QVariant::fromValue<camera_information>(camera(serial, id, 1)), -1);
    m_module->CalendarWnd()->setSelDate(QDate::currentDate().addDays(-1));
    m_module->CalendarWnd()->findChild<QPushButton*>(QStringLiteral("confirmPshBut"))->click();
}

void TstCldDownEndToEnd::playQueryDownloadDecode()
{
    const QString saveDir = m_dir.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(saveDir));
    m_module.reset(new CRecallView(QStringLiteral("CfgPath:") + m_dir.filePath(QStringLiteral("global_cfg.cfg"))
                                   + QStringLiteral(";LocOrCld:2;CldSavePath:") + saveDir));
    m_module->resize(kModuleSize);
    m_module->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_module.get()));
    m_module->CalendarWnd()->SetConfirmPauseMs(0);
    m_module->setCldSvPath(saveDir);

    emit m_module->SpltWndSig(QStringLiteral("2x2"));
    startPane(0, kCloudCamera, 71);
    startPane(1, kCloudOnlyCamera, 72);
    QTRY_VERIFY_WITH_TIMEOUT(m_module->Pane(0)->IsPlaying() && m_module->Pane(1)->IsPlaying(), kWaitMs);

    m_module->slot_clkDownCldVd();
    CldDownWnd* dlg = m_module->DownloadWnd();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->ListedRows().size(), 2);
    QTest::qWait(200);
    keep(dlg, "camera2x2");

    // The cloud-only camera (the higher id: the second row), 09:00 for a minute.
    auto* row = dlg->findChild<SingleDevItem*>(QStringLiteral("devWgt2"));
    row->findChild<QRadioButton*>(QStringLiteral("radBut"))->click();
    dlg->findChild<QComboBox*>(QStringLiteral("stTmHourCombBx2"))->setCurrentIndex(9);
    dlg->findChild<QComboBox*>(QStringLiteral("stTmMinCombBx2"))->setCurrentIndex(0);
    dlg->findChild<QComboBox*>(QStringLiteral("durationCombBx2"))->setCurrentIndex(0);
    dlg->findChild<QPushButton*>(QStringLiteral("fourSchPshBtn"))->click();
    auto* results = dlg->findChild<QStackedWidget*>(QStringLiteral("rstLstWgt"));
    QTRY_VERIFY_WITH_TIMEOUT(results->currentWidget() == dlg->findChild<QWidget*>(QStringLiteral("rstLstWgtPage")), kWaitMs);
    QVERIFY(!dlg->fragments().isEmpty());
    for (const TCamVidInf& f : dlg->fragments())
        QVERIFY(f.deviceSerial == QLatin1String(kCloudOnlyCamera));
    // Covers arrive for the tiles.
    for (SingleVdItem* tile : dlg->shownTiles())
        QTRY_VERIFY_WITH_TIMEOUT(!tile->findChild<QLabel*>(QStringLiteral("vdBkImgLbl"))->pixmap(Qt::ReturnByValue).isNull(),
                                 kWaitMs);
    keep(dlg, "result");

    dlg->findChild<QCheckBox*>(QStringLiteral("selAllChkBx"))->click();
    const int chosen = dlg->selection().size();
    QVERIFY(chosen > 0);
    dlg->findChild<QPushButton*>(QStringLiteral("dwnPshBut"))->click();
    QCOMPARE(dlg->QueueText(), QStringLiteral("下载队列（%1）").arg(chosen));
    auto* pages = dlg->findChild<QStackedWidget*>(QStringLiteral("stackWgt"));
    QVERIFY(pages->currentWidget() == dlg->findChild<QWidget*>(QStringLiteral("lstPage")));
    QCOMPARE(dlg->queue()->getGrpNum(), 1);
    // The rows on screen are made right after the click; the picture waits
    // for the first unless the download is already over.
    DownVdLst* group = dlg->queue()->groups().first();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->queue()->getGrpNum() == 0
                                 || (group->rowWidget(0) && group->rowWidget(0)->isVisible()),
                             kWaitMs);
    keep(dlg, "queue");

    // The queue empties when the download ends; its file decodes.
    QTRY_VERIFY_WITH_TIMEOUT(dlg->queue()->getGrpNum() == 0, 4 * kWaitMs);
    QCOMPARE(dlg->QueueText(), QStringLiteral("下载队列（0）"));
    const QStringList files = mp4Files(saveDir);
    QCOMPARE(files.size(), chosen);
    const Mp4Probe probe = probeMp4File(files.first());
    QVERIFY2(probe.pictures > 0, qPrintable(files.first()));
    qInfo("downloaded %s: %d pictures %dx%d", qPrintable(QFileInfo(files.first()).fileName()), probe.pictures,
          probe.width, probe.height);
}

QTEST_MAIN(TstCldDownEndToEnd)
#include "tst_clddown_endtoend.moc"
