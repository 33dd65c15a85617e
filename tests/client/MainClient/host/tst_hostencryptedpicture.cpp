// An encrypted camera's own picture is never shown without its code: not in
// its card of the resource panel, not in a live window that opens it directly
// (its code prompt answered with 取消), not in the windows of a tour. The host
// runs against the simulator with the demo company, where 机房 (F31640222) is
// encrypted and no code for it is typed; what each place shows is compared
// with the camera's own picture, which the simulator hands out with the code.

#include "childwndplay.h"
#include "hostpagesfixture.h"
#include "livewall.h"
#include "testskip.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QX11Info>

namespace {

const char kSerial[] = "F31640222"; // organisation 研发中心
const char kName[] = "机房";
const char kCode[] = "UUNBHB";
const int kOrg = 1111;
const char kPlainSerial[] = "F31640037"; // 总部大门, not encrypted
const int kWaitMs = 30000;

CAMERA_INFORMATION demoCamera(const char *serial, int id, int orgId, bool encrypted, const char *name)
{
    CAMERA_INFORMATION cam = hostpages::companyCamera(serial, id, orgId);
    cam.isEncrypt = encrypted;
    cam.channelName = name;
    return cam;
}

// How far apart two pictures are: the mean difference of their channels
// (0-255), the first scaled to the second's size.
double distance(const QImage &picture, const QImage &shown)
{
    if (picture.isNull() || shown.isNull())
        return 255.0;
    const QImage a = picture.scaled(shown.size()).convertToFormat(QImage::Format_RGB32);
    const QImage b = shown.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(qRed(p[x]) - qRed(q[x])) + qAbs(qGreen(p[x]) - qGreen(q[x])) + qAbs(qBlue(p[x]) - qBlue(q[x]));
    }
    return sum / (3.0 * a.width() * a.height());
}

// Close enough to be the camera's picture (a text over it and scaling aside).
const double kSamePicture = 25.0;

QImage labelPicture(const QLabel *label)
{
    const QPixmap pm = label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
    return pm.toImage();
}

} // namespace

class TestHostEncryptedPicture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cardKeepsItsDefaultPicture();
    void windowOpenedDirectly();
    void windowsOfATour();

private:
    QImage cameraPicture(const char *serial, const char *code);
    CChildWndPlay *windowOf(const char *serial) const;
    QLabel *shownCard(int row, const QString &name = QString()) const;

    QTemporaryDir m_home;
    CloudSimProcess m_sim;
    QWidget m_launcher;
    std::unique_ptr<MainClient> m_host;
    QImage m_picture; // 机房's own picture
};

QImage TestHostEncryptedPicture::cameraPicture(const char *serial, const char *code)
{
    // The cover of a recording that starts on the hour (the clip's first
    // picture), at the address the fragment query hands out.
    const QUrl cover = m_sim.recordingCover(QStringLiteral("at-1"), QLatin1String(serial));
    if (cover.isEmpty())
        return QImage();
    const QUrl url(cover.toString(QUrl::FullyEncoded) + QStringLiteral("&x=320&decodekey=%1").arg(QLatin1String(code)));
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(10000);
    QImage picture;
    picture.loadFromData(reply->readAll());
    reply->deleteLater();
    return picture;
}

CChildWndPlay *TestHostEncryptedPicture::windowOf(const char *serial) const
{
    CLiveWall *live = m_host->LiveView();
    // The module keeps its classes to itself: found by name.
    for (QWidget *w : live->findChildren<QWidget *>())
        if (w->inherits("CChildWndPlay") && w->isVisible()
            && static_cast<CChildWndPlay *>(w)->GetCameraInfo().deviceSerial == serial)
            return static_cast<CChildWndPlay *>(w);
    return nullptr;
}

// The picture of a card of the panel's shown card view (the search's while
// it shows), in the given row, when that card shows the name (any, without
// one); null while there is none.
QLabel *TestHostEncryptedPicture::shownCard(int row, const QString &name) const
{
    for (QWidget *w : m_host->LiveView()->findChildren<QWidget *>()) {
        if (!w->inherits("CDevListCtrl") || !w->isVisible())
            continue;
        auto *view = static_cast<QListWidget *>(w);
        QWidget *card = view->item(row) ? view->itemWidget(view->item(row)) : nullptr;
        if (!card || !card->isVisible())
            continue;
        if (!name.isEmpty()) {
            bool named = false;
            for (QLabel *label : card->findChildren<QLabel *>())
                named = named || label->text().contains(name);
            if (!named)
                continue;
        }
        return card->findChild<QLabel *>(QStringLiteral("picLabel"));
    }
    return nullptr;
}

void TestHostEncryptedPicture::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    const QString failed = hostpages::startHost(m_home, m_sim, m_launcher, m_host);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_picture = cameraPicture(kSerial, kCode);
    QVERIFY(!m_picture.isNull());
}

void TestHostEncryptedPicture::cleanupTestCase()
{
    hostpages::stopHost(m_launcher, m_host);
}

void TestHostEncryptedPicture::cardKeepsItsDefaultPicture()
{
    CLiveWall *live = m_host->LiveView();
    QVERIFY(live);
    // The panel's first card, a plain camera's, shows its picture: the
    // comparison sees one.
    const QImage plainPicture = cameraPicture(kPlainSerial, "");
    QVERIFY(!plainPicture.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(distance(plainPicture, labelPicture(shownCard(0))) < kSamePicture, kWaitMs);

    // The encrypted camera's card, as the panel's search shows it.
    live->findChild<QLineEdit *>(QStringLiteral("searchline_edit"))->setText(QLatin1String(kSerial));
    live->findChild<QAbstractButton *>(QStringLiteral("searchbtn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(shownCard(0, QString::fromUtf8(kName)), kWaitMs);
    // Its capture asked for and its picture fetched.
    const QString picturePath = QStringLiteral("/pictures/capture/%1-1.jpg").arg(QLatin1String(kSerial));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim.requestsTo(picturePath).isEmpty(), kWaitMs);
    QTest::qWait(1000);
    const double apart = distance(m_picture, labelPicture(shownCard(0, QString::fromUtf8(kName))));
    qInfo("the encrypted camera's card: %.1f from its picture", apart);
    QVERIFY(apart >= kSamePicture);
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/KVF/CoverImg/%1_1.jpg")
                                                                          .arg(QLatin1String(kSerial))));
    live->findChild<QAbstractButton *>(QStringLiteral("searchTabCancelBtn"))->click();
}

void TestHostEncryptedPicture::windowOpenedDirectly()
{
    CLiveWall *live = m_host->LiveView();
    // The code prompt answered with 取消.
    QTimer answer;
    int prompts = 0;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->inherits("CPasswdInputWnd") || !modal->isVisible())
            return;
        ++prompts;
        modal->findChild<QAbstractButton *>(QStringLiteral("cancelBtn"))->click();
    });
    answer.start(50);
    live->OnDevItemDbClicked(QVariant::fromValue(demoCamera(kSerial, 6, kOrg, true, kName)), -1);
    QTRY_VERIFY_WITH_TIMEOUT(prompts > 0, kWaitMs);
    answer.stop();
    CChildWndPlay *wnd = windowOf(kSerial);
    QVERIFY(wnd);
    auto *text = wnd->findChild<QLabel *>(QStringLiteral("text_label"));
    QTRY_VERIFY_WITH_TIMEOUT(text->isVisible() && text->text() == QStringLiteral("视频加密"), kWaitMs);
    QTest::qWait(500);
    const double apart = distance(m_picture, labelPicture(wnd->findChild<QLabel *>(QStringLiteral("widget"))));
    qInfo("the window opened directly: %.1f from the camera's picture", apart);
    QVERIFY(apart >= kSamePicture);
}

void TestHostEncryptedPicture::windowsOfATour()
{
    CLiveWall *live = m_host->LiveView();
    TRdTrInf tour;
    tour.roundSchemeType = 0;
    tour.orgId = kOrg;
    tour.orgName = QStringLiteral("研发中心");
    tour.roundSchemeInterval = 5;
    live->slot_startRoundTour(tour);
    CChildWndPlay *wnd = nullptr;
    QLabel *text = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((wnd = windowOf(kSerial)) && (text = wnd->findChild<QLabel *>("text_label"))
                                 && text->isVisible() && text->text() == QStringLiteral("视频加密"),
                             kWaitMs);
    QTest::qWait(500);
    const double apart = distance(m_picture, labelPicture(wnd->findChild<QLabel *>(QStringLiteral("widget"))));
    qInfo("the tour's window: %.1f from the camera's picture", apart);
    QVERIFY(apart >= kSamePicture);
    live->StopTurningFunc();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestHostEncryptedPicture test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostencryptedpicture.moc"
