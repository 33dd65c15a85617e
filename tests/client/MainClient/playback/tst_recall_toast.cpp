// The playback toast: icon, text and buttons by what it reports, its folder
// button and player link, and when it closes.

#include "recalltipmsg.h"
#include "recallglobals.h"
#include "recallview.h"
#include "shownfor.h"
#include "uifont.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes the URLs that would open a browser or a file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival and shared by all tests, so a test that counts them clears the list
    // first.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, "open", with one QUrl; it has to stay a slot with
    // this signature.
    void open(const QUrl& url) { urls << url; }
};

} // namespace

// Each test builds a toast on a parent of its own and finds its parts by object name. What they
// share is set up once in initTestCase: the font, a settings directory, the configuration file
// that names the two folders, and the handlers that turn opened addresses into entries of
// m_catcher. A toast deletes itself on closing, so the tests hold it in a QPointer and wait for
// that to become null.
class TstRecallToast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsWhatItReports_data();
    void showsWhatItReports();
    void closesAfterThreeSeconds();
    void viewButtonOpensTheFolderAndCloses();
    void downloadLinkOpensThePlayerPageAndStays();
    void moduleToastClosesWithTheModule();

private:
    QTemporaryDir m_home;
    UrlCatcher m_catcher;
};

void TstRecallToast::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Measured in the font the toast is drawn with.
    QVERIFY2(!UiFont_Install().isEmpty(), "needs a CJK font (apt-get install fonts-noto-cjk)");
    // Set before any QSettings is created here, so that the link setting is written below the
    // temporary directory and not into the user's own configuration.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    // From here on a folder or web address that is opened lands in m_catcher, and no program
    // starts.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
    const QString cfg = m_home.filePath(QStringLiteral("global_cfg.cfg"));
    QFile file(cfg);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure><snap_folder>%1</snap_folder>"
                              "<rec_folder>%2</rec_folder></Configure>\n")
                   .arg(m_home.filePath(QStringLiteral("snap")), m_home.filePath(QStringLiteral("rec")))
                   .toUtf8());
    file.close();
    // The toast finds its folders through this global, so it is set once the file is written and
    // closed.
    g_pCfgPath = cfg.toStdString();
}

void TstRecallToast::cleanupTestCase()
{
    // The handlers belong to the whole process; they are taken off while m_catcher still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TstRecallToast::showsWhatItReports_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("view");
    QTest::addColumn<bool>("link");

    // Without a text a refusal falls back to the standard "no permission" wording.
    QTest::newRow("a refusal without text") << 1 << QString() << "icon_error" << "操作无权限" << false << false;
    QTest::newRow("snapshot taken") << 0 << "抓图成功" << "icon_correct" << "抓图成功" << true << false;
    // A saved recording gets the player's name appended and a line break after the comma, and is
    // the one kind of message with the download link.
    QTest::newRow("recording saved") << 0 << "录像保存成功" << "icon_correct" << "录像保存成功,\n请用ZynPlayer打开"
                                     << true << true;
    // When the text already names the player, only the line break is added; the name must not
    // appear twice.
    QTest::newRow("recording saved, player named") << 0 << "录像保存成功,请用ZynPlayer打开" << "icon_correct"
                                                   << "录像保存成功,\n请用ZynPlayer打开" << true << true;
    QTest::newRow("recording failed") << 5 << "录像保存失败:磁盘已满" << "icon_error" << "录像保存失败:磁盘已满"
                                      << false << false;
    // Type -1 leaves the icon that the form itself carries, and success alone (type 0) brings the
    // view button.
    QTest::newRow("form icon") << -1 << "回放不支持一键铺满" << "icon_correct" << "回放不支持一键铺满" << false << false;
}

void TstRecallToast::showsWhatItReports()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QFETCH(QString, shown);
    QFETCH(bool, view);
    QFETCH(bool, link);

    // The host is never shown. isVisibleTo(tip) therefore asks whether a part would show once the
    // toast does, which holds without a window on screen.
    QWidget host;
    auto* tip = new recall::CTipMsg(&host, type, text);
    QVERIFY(tip->findChild<QLabel*>(QStringLiteral("label"))->styleSheet().contains(icon));
    auto* msg = tip->findChild<QLabel*>(QStringLiteral("msg"));
    QCOMPARE(msg->text(), shown);
    auto* open = tip->findChild<QPushButton*>(QStringLiteral("openBtn"));
    QCOMPARE(open->isVisibleTo(tip), view);
    QCOMPARE(tip->findChild<QPushButton*>(QStringLiteral("downLoadBtn"))->isVisibleTo(tip), link);
    if (link) {
        QCOMPARE(msg->pos(), QPoint(55, 5));
        QCOMPARE(msg->height(), 48);
        QCOMPARE(open->pos(), QPoint(160, 10));
        // Its two lines whole, clear of the box's top, of the link below and
        // of the view button beside them, as drawn.
        tip->show();
        const QFontMetrics fm = msg->fontMetrics();
        QCOMPARE(msg->text().count(QLatin1Char('\n')) + 1, 2);
        for (const QString& line : msg->text().split(QLatin1Char('\n')))
            QVERIFY2(fm.horizontalAdvance(line) <= msg->contentsRect().width(), qPrintable(line));
        // The message starts at x 55 and the button at 160, so the first line must stay narrower
        // than 105 pixels in the font in use.
        QVERIFY(fm.horizontalAdvance(msg->text().section(QLatin1Char('\n'), 0, 0)) + msg->x() < open->x());
        const QImage img = tip->grab().toImage();
        // Ink rows: the message is grey (#4f5466), the link blue (#0099cc).
        int msgTop = -1, msgBottom = -1, linkTop = -1, linkBottom = -1;
        const QRect box = tip->findChild<QWidget*>(QStringLiteral("widget"))->geometry();
        // Looks for drawn text row by row in the 100 columns from the message's left edge, x 55 to
        // 154, which ends short of the view button at 160.
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = msg->x(); x < msg->x() + 100; ++x) {
                const QColor c = img.pixelColor(x, y);
                // Transparent and light pixels are background or the soft edges of letters and do
                // not count as ink.
                if (c.alpha() < 255 || c.lightness() > 200)
                    continue;
                // The link's colour gives 204 - 0 = 204 and the message's grey 102 - 79 = 23, so
                // 40 parts them clearly.
                const bool blue = c.blue() - c.red() > 40;
                // References, so that the lines below update whichever text this pixel belongs to.
                int& top = blue ? linkTop : msgTop;
                int& bottom = blue ? linkBottom : msgBottom;
                if (top < 0)
                    top = y;
                bottom = y;
            }
        // A value still at -1 means that no ink of that colour was found, and the distances below
        // would say nothing.
        QVERIFY(msgTop >= 0 && linkTop >= 0);
        QVERIFY2(msgTop >= box.top() + 4, qPrintable(QString::number(msgTop)));
        // At least two empty rows lie between the texts: with the message ending at row 40, the
        // link may start at 43.
        QVERIFY2(msgBottom + 3 <= linkTop, qPrintable(QStringLiteral("%1 %2").arg(msgBottom).arg(linkTop)));
        QVERIFY2(linkBottom <= box.bottom() - 2, qPrintable(QString::number(linkBottom)));
    }
}

void TstRecallToast::closesAfterThreeSeconds()
{
    QWidget host;
    QElapsedTimer clock;
    clock.start();
    QPointer<recall::CTipMsg> tip = new recall::CTipMsg(&host, 1, QString());
    ShownFor shown(tip, clock);
    tip->show();
    // The limit only bounds the wait on a slow machine; the check below is for closing too early.
    QTRY_VERIFY_WITH_TIMEOUT(!tip, 10000);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(shown.ms() >= coarseTimerEarliest(3000), qPrintable(QString::number(shown.ms())));
}

void TstRecallToast::viewButtonOpensTheFolderAndCloses()
{
    m_catcher.urls.clear();
    QWidget host;
    QPointer<recall::CTipMsg> tip = new recall::CTipMsg(&host, 0, QStringLiteral("抓图成功"));
    tip->show();
    tip->findChild<QPushButton*>(QStringLiteral("openBtn"))->click();
    // click() runs its slots before it returns, so the address is already there, while the toast
    // itself goes later through the event loop.
    QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl::fromLocalFile(m_home.filePath(QStringLiteral("snap")))});
    // One second is well under the three after which a toast closes by itself, so the button must
    // have caused this.
    QTRY_VERIFY_WITH_TIMEOUT(!tip, 1000);

    QPointer<recall::CTipMsg> recTip = new recall::CTipMsg(&host, 0, QStringLiteral("录像保存成功"));
    recTip->show();
    recTip->findChild<QPushButton*>(QStringLiteral("openBtn"))->click();
    // The list was not cleared and still begins with the snapshot folder, hence last().
    QCOMPARE(m_catcher.urls.last(), QUrl::fromLocalFile(m_home.filePath(QStringLiteral("rec"))));
}

void TstRecallToast::downloadLinkOpensThePlayerPageAndStays()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QvTavlo"),
                       QStringLiteral("platform"));
    QWidget host;
    // Only a secure address is ever opened.
    settings.setValue(QStringLiteral("Links/PlayerDownloadUrl"), QStringLiteral("http://example.test/player.rar"));
    // Writes the value out, so that a QSettings object made elsewhere for the same file can read
    // it.
    settings.sync();
    m_catcher.urls.clear();
    QPointer<recall::CTipMsg> tip = new recall::CTipMsg(&host, 0, QStringLiteral("录像保存成功"));
    tip->show();
    tip->findChild<QPushButton*>(QStringLiteral("downLoadBtn"))->click();
    QVERIFY(m_catcher.urls.isEmpty());

    settings.setValue(QStringLiteral("Links/PlayerDownloadUrl"),
                      QStringLiteral("https://download.example.test/assets/deps/ZynPlayer%20V7.4.3.rar"));
    settings.sync();
    // The same toast is clicked again after the setting changed, so the address has to be read at
    // the click and not when the toast is built.
    tip->findChild<QPushButton*>(QStringLiteral("downLoadBtn"))->click();
    QCOMPARE(m_catcher.urls.size(), 1);
    QCOMPARE(m_catcher.urls.first().scheme(), QStringLiteral("https"));
    // Gives a pending deletion the time to happen; without the wait the next check would pass even
    // for a toast about to go.
    QTest::qWait(50);
    QVERIFY(tip);
}

void TstRecallToast::moduleToastClosesWithTheModule()
{
    CRecallView module{QString()};
    QPointer<recall::CTipMsg> onModule = new recall::CTipMsg(&module, 0, QStringLiteral("抓图成功"));
    QWidget pane;
    QPointer<recall::CTipMsg> onPane = new recall::CTipMsg(&pane, 0, QStringLiteral("抓图成功"));
    // The module's signal must close only the toast whose parent is the module. The one on the
    // plain widget is looked at after the wait, when it has had the same chance to go.
    emit module.HideWndSignal();
    QTRY_VERIFY(!onModule);
    QVERIFY(onPane);

    onModule = new recall::CTipMsg(&module, 1, QStringLiteral("x"));
    emit module.WndSizeChangedSignal();
    QTRY_VERIFY(!onModule);
    QVERIFY(onPane);
}

QTEST_MAIN(TstRecallToast)
#include "tst_recall_toast.moc"
