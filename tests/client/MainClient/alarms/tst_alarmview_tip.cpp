// The alarm module's tip: icon, text and open button by text, the folder its
// open button opens (through the desktop, only when it exists), and closing
// by time-out or by the module's HideWndSignal.

#include "alarmtipmsg.h"
#include "moduleglobals.h"
#include "shownfor.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using alertdesk::CTipMsg;

// Stands for the module widget: it declares the signal the tip listens to.
class ModuleStandIn : public QWidget
{
    Q_OBJECT
signals:
    void HideWndSignal();
};

// Takes the desktop's open requests instead of a file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

class TestAlarmViewTip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void looks_data();
    void looks();
    void openFolder_data();
    void openFolder();
    void closesWithModule();
    void closesAfterTimeOut();

private:
    QTemporaryDir m_dir;
    UrlCatcher m_catcher;
};

void TestAlarmViewTip::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath("snap"));
    QFile cfg(m_dir.filePath("global_cfg.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    // The recording folder is named but missing on disk.
    cfg.write(QString("<?xml version=\"1.0\"?>\n<Configure>\n<snap_folder>%1/snap</snap_folder>\n"
                      "<rec_folder>%1/gone</rec_folder>\n</Configure>\n")
                  .arg(m_dir.path())
                  .toUtf8());
    cfg.close();
    g_pCfgPath = m_dir.filePath("global_cfg.cfg").toStdString();
    QDesktopServices::setUrlHandler("file", &m_catcher, "open");
}

void TestAlarmViewTip::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler("file");
}

void TestAlarmViewTip::looks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("openBtn");
    QTest::newRow("snapshot") << 0 << "抓图成功" << "抓图成功" << "icon_correct" << true;
    QTest::newRow("recording") << 0 << "录像保存成功" << "录像保存成功" << "icon_correct" << true;
    QTest::newRow("network") << 1 << "网络异常" << "网络异常" << "icon_error" << false;
    QTest::newRow("empty") << 1 << "" << "操作无权限" << "icon_error" << false;
    QTest::newRow("extra characters") << 0 << "抓图成功!" << "抓图成功!" << "icon_correct" << false;
    QTest::newRow("prefix") << 0 << " 录像保存成功" << " 录像保存成功" << "icon_correct" << false;
    QTest::newRow("other type") << 7 << "抓图成功" << "抓图成功" << "icon_correct" << true;
    QTest::newRow("negative type") << -1 << "x" << "x" << "icon_correct" << false;
}

void TestAlarmViewTip::looks()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, icon);
    QFETCH(bool, openBtn);
    ModuleStandIn module;
    module.resize(400, 300);
    auto* tip = new CTipMsg(&module, type, text);
    module.show();
    tip->move(200, 150);
    tip->show();
    QVERIFY(!tip->isWindow()); // drawn inside the module
    QCOMPARE(tip->size(), QSize(200, 72));
    QCOMPARE(tip->findChild<QLabel*>("msg")->text(), shown);
    QVERIFY(tip->findChild<QLabel*>("label")->styleSheet().contains(icon));
    QCOMPARE(tip->findChild<QPushButton*>("openBtn")->isVisible(), openBtn);
    QCOMPARE(tip->findChild<QPushButton*>("openBtn")->text(), QString("查看"));
}

void TestAlarmViewTip::openFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder"); // relative to the test folder; "" opens nothing
    QTest::newRow("snapshot folder") << "抓图成功" << "snap";
    QTest::newRow("missing recording folder") << "录像保存成功" << "";
}

void TestAlarmViewTip::openFolder()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    m_catcher.urls.clear();
    ModuleStandIn module;
    auto* tip = new CTipMsg(&module, 0, text);
    module.show();
    tip->show();
    QTest::mouseClick(tip->findChild<QPushButton*>("openBtn"), Qt::LeftButton);
    if (folder.isEmpty()) {
        QVERIFY(m_catcher.urls.isEmpty());
    } else {
        QCOMPARE(m_catcher.urls.size(), 1);
        QCOMPARE(m_catcher.urls[0], QUrl::fromLocalFile(m_dir.filePath(folder)));
    }
}

void TestAlarmViewTip::closesWithModule()
{
    ModuleStandIn module;
    QPointer<CTipMsg> first = new CTipMsg(&module, 1, "网络异常");
    QPointer<CTipMsg> second = new CTipMsg(&module, 1, "网络异常");
    module.show();
    first->show();
    second->show();
    emit module.HideWndSignal();
    QTRY_VERIFY(!first && !second); // closed and deleted at once, the timers with them
    QTest::qWait(50);
}

void TestAlarmViewTip::closesAfterTimeOut()
{
    ModuleStandIn module;
    QElapsedTimer clock;
    clock.start();
    QPointer<CTipMsg> tip = new CTipMsg(&module, 1, "网络异常");
    module.show();
    tip->show();
    ShownFor shown(tip, clock);
    QVERIFY(tip->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!tip, 10000);
    // Its 3-s timer; a coarse timer may fire up to 5 % early.
    QVERIFY2(shown.ms() >= coarseTimerEarliest(3000), qPrintable(QString::number(shown.ms())));
    // A tip without such a parent signal closes by its timer all the same.
    QWidget plain;
    QPointer<CTipMsg> other = new CTipMsg(&plain, 0, "");
    QTRY_VERIFY_WITH_TIMEOUT(!other, 5000);
}

QTEST_MAIN(TestAlarmViewTip)
#include "tst_alarmview_tip.moc"
