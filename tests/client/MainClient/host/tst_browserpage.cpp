// The page that hands the web console's address (with the session token) to
// the browser: gone once read, or at quit.

#include "browserpage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestBrowserPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void goneOnceRead();
    void goneAtQuit(); // last: it ends the application's event loop

private:
    QTemporaryDir m_runtime;
};

void TestBrowserPage::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestBrowserPage::goneOnceRead()
{
    CBrowserPage::setReadGraceMs(50);
    const QString page = CBrowserPage::write(QUrl("https://api.example/mainframe/appredirect?token=tk"));
    QVERIFY(!page.isEmpty());
    QCOMPARE(QFileInfo(page).path(), m_runtime.path() + "/QvTavlo");
    // Unread, it waits for the browser however slow.
    QTest::qWait(300);
    QVERIFY(QFileInfo::exists(page));
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("token=tk"));
    f.close();
    QTRY_VERIFY(!QFileInfo::exists(page));
}

void TestBrowserPage::goneAtQuit()
{
    CBrowserPage::setReadGraceMs(60 * 60 * 1000);
    const QString unread = CBrowserPage::write(QUrl("https://api.example/?token=a"));
    const QString read = CBrowserPage::write(QUrl("https://api.example/?token=b"));
    QVERIFY(QFileInfo::exists(unread) && QFileInfo::exists(read));
    {
        QFile f(read);
        QVERIFY(f.open(QIODevice::ReadOnly));
        f.readAll();
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    QVERIFY(!QFileInfo::exists(unread));
    QVERIFY(!QFileInfo::exists(read));
}

QTEST_GUILESS_MAIN(TestBrowserPage)
#include "tst_browserpage.moc"
