// The camera card and the camera row against the simulator: cover pictures
// (read, captured, refused, updated), the search pop-up, names, states and
// the rename menu.

#include "coverloader.h"
#include "decodebudget.h"
#include "devitemwnd.h"
#include "devlistctrl.h"
#include "encodedpictures.h"
#include "fakeowner.h"
#include "hostilepictures.h"
#include "listitemwnd.h"
#include "simfixture.h"
#include "textfit.h"
#include "uifont.h"
#include "viewfixture.h"
#include "waited.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Fills only the fields these tests vary; the rest keep the defaults of CAMERA_INFORMATION. A
// status of 1 or -1 is treated as online by the cards and rows below, 0 and 2 as offline.
CAMERA_INFORMATION demoCamera(const char *serial, int channel, int id, int orgId, int status, bool trust = false,
                              const char *name = "总部大门")
{
    CAMERA_INFORMATION c;
    c.deviceSerial = serial;
    c.channelNo = channel;
    c.id = id;
    c.orgId = orgId;
    c.status = status;
    c.isTrust = trust;
    // With 1 the card shows its cloud button with the "in normal use" tip. namesAndStates
    // overwrites this field to reach the other cases.
    c.cloudStatus = 1;
    c.channelName = name;
    return c;
}

// Stores a one-colour cover where the cards look for it and returns whether the save worked, so
// callers can wrap it in QVERIFY. One colour over the whole picture means that any scaling still
// leaves that colour at the centre.
bool writeSolid(const QString &path, QColor color)
{
    // QImage::save does not create directories, so without this the save fails on a machine that
    // has no cover folder yet.
    QDir().mkpath(QFileInfo(path).path());
    QImage img(184, 105, QImage::Format_RGB32);
    img.fill(color);
    return img.save(path, "JPG");
}

// Samples the centre pixel of the card's picture. Without a picture it returns an invalid colour,
// which near() rejects, so QTRY_VERIFY(near(shownColor(card), ...)) simply keeps polling until a
// cover has arrived.
QColor shownColor(CDevItemWnd &card)
{
    const QPixmap pm = card.findChild<QLabel *>("picLabel")->pixmap(Qt::ReturnByValue);
    if (pm.isNull())
        return QColor();
    return pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2);
}

// JPEG is lossy, so colours are compared with a tolerance: each channel may differ by at most 39.
// A stored red read back as (254, 0, 0) still matches Qt::red, while blue against red differs by
// 255. Only the first colour is checked for validity; an invalid one would otherwise read as
// black.
bool near(QColor a, QColor b)
{
    return a.isValid() && qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40
        && qAbs(a.blue() - b.blue()) < 40;
}

// A company of its own, so that its cover files are this test's alone.
QJsonObject companyData()
{
    auto org = [](int id, int parent, const char *name) {
        return QJsonObject{{"id", id}, {"parentId", parent}, {"name", QString::fromUtf8(name)}};
    };
    // A parentId of 0 marks the root. The chain 1101 to 1001 gives the path "华东智造科技有限公司/上海总部" that
    // searchPopUp waits for, so changing these names or parents changes that expectation.
    const QJsonArray orgs{org(1001, 0, "华东智造科技有限公司"), org(1101, 1001, "上海总部"), org(1111, 1101, "研发中心"),
                          org(1112, 1111, "测试实验室"), org(1121, 1101, "行政楼"), org(1211, 1001, "一号车间"),
                          org(1301, 1001, "杭州门店"), org(1311, 1301, "西湖店")};
    struct Cam { const char *serial; int channel; int id; int orgId; int status; };
    // Serials and ids must agree with the demoCamera calls in the test functions, because the
    // simulator answers from this table. DI1640481 is the one camera on channel 2, which
    // coverUpdateFromOwner needs to tell two channels of a device apart.
    const Cam cams[] = {{"DI1640037", 1, 1, 1101, 1}, {"DI1640074", 1, 2, 1101, 1}, {"DI1640111", 1, 3, 1101, 0},
                        {"DI1640148", 1, 4, 1111, 1}, {"DI1640185", 1, 5, 1111, 1}, {"DI1640222", 1, 6, 1111, 1},
                        {"DI1640259", 1, 7, 1112, 1}, {"DI1640296", 1, 8, 1112, 0}, {"DI1640333", 1, 9, 1121, 1},
                        {"DI1640481", 2, 14, 1211, 1}, {"DI1640777", 1, 24, 1301, 1}, {"DI1640851", 1, 26, 1311, 1},
                        {"DI1640925", 1, 28, 1311, 2}};
    QJsonArray cameras;
    for (const Cam &c : cams)
        cameras.append(QJsonObject{{"id", c.id}, {"deviceSerial", c.serial}, {"channelNo", c.channel},
                                   {"channelName", QString("摄像机%1").arg(c.id)}, {"orgId", c.orgId},
                                   {"status", c.status}, {"ipcValidateCode", "ABCDEF"}, {"resolution", "640x360"}});
    auto member = [](const char *serial) { return QJsonObject{{"deviceSerial", serial}, {"channelNo", 1}}; };
    // DI1640777 belongs to the first two groups and not to the third. searchPopUp therefore
    // expects two entries and the text "出入口监控;仓库巡检;" in this order; a reply that listed every
    // group would fail it.
    const QJsonArray groups{
        QJsonObject{{"groupSerial", "GS-DI-1"}, {"groupName", "出入口监控"}, {"members", QJsonArray{member("DI1640777")}}},
        QJsonObject{{"groupSerial", "GS-DI-2"}, {"groupName", "仓库巡检"},
                    {"members", QJsonArray{member("DI1640777"), member("DI1640037")}}},
        QJsonObject{{"groupSerial", "GS-DI-3"}, {"groupName", "其他"}, {"members", QJsonArray{member("DI1640037")}}}};
    return QJsonObject{{"company", QJsonObject{{"id", 20001}, {"name", "华东智造科技有限公司"}}},
                       {"organisations", orgs}, {"groups", groups}, {"cameras", cameras}};
}

// Deletes only files whose names start with DI, the prefix of every serial used here, and leaves
// other covers in the folder alone. A file that cannot be removed is not reported.
void removeOwnCovers()
{
    QDir folder(CCoverImgFile::folder());
    for (const QString &name : folder.entryList({"DI*"}, QDir::Files))
        folder.remove(name);
}

} // namespace

// Every function runs against one simulator process, started once and reset before each function
// and each data row. The tests drive cards and rows through SetCamInfo, let the event loop run,
// and then compare what is shown and stored with the requests the simulator recorded.
class TestDevItemWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each row of a data-driven one,
    // so the request counts start from zero for every row.
    void init();
    void captureFetchesAndStoresCover_data();
    void captureFetchesAndStoresCover();
    void storedCoverOrOfflineAsksNothing_data();
    void storedCoverOrOfflineAsksNothing();
    void unreadableCoverIsReplaced();
    void invalidAccessTokenReported();
    void redirectFollowed();
    void refusedPictures_data();
    void refusedPictures();
    void coverUpdateFromOwner();
    void cardViewCardsHearOwnerSetLater();
    void cardsMadeWhileTheViewWaitsHiddenLookTheSame();
    void coverReadsOutlivedByTheCard();
    void downloadStoredAtTheCoversSize_data();
    void downloadStoredAtTheCoversSize();
    void costlyCoversKeepToTheirLane();
    void coverWorkForAGoneCardIsDropped();
    void searchPopUp();
    void namesAndStates();
    void renameMenu();
    void rows();

private:
    // Owned for the whole run. The tests use it without a null check, which holds because Qt Test
    // runs no test function after a failed initTestCase.
    std::unique_ptr<CloudSimProcess> m_sim;
};

void TestDevItemWnd::initTestCase()
{
    // Comes before any widget is made, since several tests compare text widths in pixels and the
    // fonts decide those.
    UiFont_Install();
    QString error;
    m_sim = startSim(&error, companyData());
    QVERIFY2(m_sim, qPrintable(error));
}

void TestDevItemWnd::init()
{
    // A cover left by an earlier function would be read from disk, and an online card with a
    // stored cover sends no capture request, so the tests that count captures would fail.
    removeOwnCovers();
    QVERIFY(m_sim->reset());
    // invalidAccessTokenReported expires the access token through this same address, and the
    // functions that run after it need a session that works.
    m_sim->post("/__admin/session", R"({"reset":true})");
}

void TestDevItemWnd::captureFetchesAndStoresCover_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("token");
    QTest::newRow("online") << QByteArray("DI1640037") << 1 << 1 << false << QString(kSimAccessToken);
    // A status of -1 must leave the card enabled and still lead to a capture, exactly as 1 does.
    QTest::newRow("status not reported") << QByteArray("DI1640074") << 2 << -1 << false << QString(kSimAccessToken);
    // A trusted camera has to be asked for with the trust token in place of the ordinary access
    // token; the last column carries the token expected in the form.
    QTest::newRow("trusted") << QByteArray("DI1640777") << 24 << 1 << true << QString(kSimTrustToken);
}

// Follows one cover through the whole chain: no stored file, one capture request, one picture
// download, the picture on the card and the file on disk. The request lists are compared at the
// end, when every step has been seen to finish.
void TestDevItemWnd::captureFetchesAndStoresCover()
{
    QFETCH(QByteArray, serial);
    QFETCH(int, id);
    QFETCH(int, status);
    QFETCH(bool, trust);
    QFETCH(QString, token);
    CDevItemWnd card;
    card.SetCamInfo(demoCamera(serial.constData(), 1, id, 1101, status, trust));
    QVERIFY(card.isEnabled());
    QTRY_VERIFY(card.hasCoverPicture());
    const QString path = CCoverImgFile::filePath(serial.toStdString(), 1);
    QCOMPARE(card.GetCamInfo().strCoverImgPath, path);
    // The picture and the file are waited for separately, as one may be there before the other. A
    // missing or half-written file gives a null image, so the wait ends only with one that can be
    // read.
    QTRY_VERIFY(!QImage(path).isNull());

    const QList<QJsonObject> captures = m_sim->requestsTo("/api/lapp/device/capture");
    QCOMPARE(captures.size(), 1);
    QCOMPARE(captures.first().value("method").toString(), QString("POST"));
    const QUrlQuery form = formOf(captures.first());
    QCOMPARE(form.queryItemValue("accessToken"), token);
    QCOMPARE(form.queryItemValue("deviceSerial"), QString(serial));
    QCOMPARE(form.queryItemValue("channelNo"), QString("1"));
    // Together with the single capture above, this shows that the card neither repeats the capture
    // nor downloads the picture twice.
    QCOMPARE(m_sim->requestsUnder("/pictures/capture/").size(), 1);
}

void TestDevItemWnd::storedCoverOrOfflineAsksNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stored");
    QTest::newRow("online, stored cover") << 1 << true;
    QTest::newRow("offline 0, no cover") << 0 << false;
    QTest::newRow("offline 2, stored cover") << 2 << true;
}

// Covers the two reasons for sending no request: a stored cover, and a camera that is offline
// whether or not a cover exists. It also checks how an offline card greys its picture.
void TestDevItemWnd::storedCoverOrOfflineAsksNothing()
{
    QFETCH(int, status);
    QFETCH(bool, stored);
    if (stored)
        QVERIFY(writeSolid(CCoverImgFile::filePath("DI1640111", 1), Qt::red));
    CDevItemWnd card;
    card.show();
    card.SetCamInfo(demoCamera("DI1640111", 1, 3, 1101, status));
    // The file is read off the GUI thread: the picture follows a moment later.
    if (stored)
        QTRY_VERIFY(near(shownColor(card), Qt::red));
    // True for the rows of this test, which use 1, 0 and 2. It is not the general rule: -1 counts
    // as online elsewhere.
    const bool offline = status != 1;
    QCOMPARE(card.isEnabled(), !offline);
    // The overlay is found as a QLabel inside the picture label. An online card may have none, so
    // null is accepted there; for an offline card the comparison below fails on null before the
    // text is read.
    QLabel *overlay = nullptr;
    for (QLabel *l : card.findChild<QLabel *>("picLabel")->findChildren<QLabel *>())
        overlay = l;
    QCOMPARE(overlay != nullptr && overlay->isVisible(), offline);
    if (offline)
        QCOMPARE(overlay->text(), QString("不在线"));
    // The card draws its greyed cover itself: as the disabled label would.
    QLabel *picture = card.findChild<QLabel *>("picLabel");
    // Renders the label without its child widgets, because DrawChildren is not among the flags.
    // The "不在线" overlay therefore stays out of both images and only the picture is compared.
    auto render = [picture] {
        QImage image(picture->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Where the label paints nothing they would differ
        // from one render to the next and spoil the exact comparison.
        image.fill(Qt::transparent);
        picture->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    const QImage drawn = render();
    if (offline && stored)
        QVERIFY(!near(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), Qt::red));
    // The card paints the cover through this event filter. With the filter off, the label paints
    // itself by Qt's own rules, disabled look included, and both images must be equal pixel for
    // pixel. The filter goes back on afterwards so that the card is left as it was.
    picture->removeEventFilter(&card);
    QCOMPARE(drawn, render());
    picture->installEventFilter(&card);
    // An unwanted request would need a moment to reach the simulator; checking for zero at once
    // would pass even if one was on its way.
    QTest::qWait(300);
    QCOMPARE(card.hasCoverPicture(), stored);
    QCOMPARE(m_sim->requestsTo("/api/lapp/device/capture").size(), 0);
}

// The file exists but cannot be decoded, so the card has to fall back to a capture just as if
// there were none. That the same path then loads as an image proves that the bad file was
// overwritten.
void TestDevItemWnd::unreadableCoverIsReplaced()
{
    const QString path = CCoverImgFile::filePath("DI1640148", 1);
    QDir().mkpath(CCoverImgFile::folder());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Flushes the bytes to disk before the card opens the same path.
    file.close();
    CDevItemWnd card;
    card.SetCamInfo(demoCamera("DI1640148", 1, 4, 1111, 1));
    QTRY_VERIFY(card.hasCoverPicture());
    QTRY_VERIFY(!QImage(path).isNull());
}

// Once the simulator has expired the token, the capture is refused. The card must report this
// through its signal once, show nothing and download no picture.
void TestDevItemWnd::invalidAccessTokenReported()
{
    QVERIFY(m_sim->post("/__admin/session", QByteArray(R"({"expireAccessToken":")") + kSimAccessToken + "\"}").status
            == 200);
    CDevItemWnd card;
    QSignalSpy lost(&card, &CDevItemWnd::sigAcesLosEff);
    card.SetCamInfo(demoCamera("DI1640185", 1, 5, 1111, 1));
    QTRY_COMPARE(lost.count(), 1);
    // Leaves time for a second signal, which the wait above would not notice because it ends at
    // the first.
    QTest::qWait(300);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!card.hasCoverPicture());
    QCOMPARE(m_sim->requestsUnder("/pictures/").size(), 0);
}

void TestDevItemWnd::redirectFollowed()
{
    const QString base = m_sim->httpUrl().toString(QUrl::StripTrailingSlash);
    const QJsonObject reply{{"code", "200"}, {"msg", "操作成功"},
                            {"data", QJsonObject{{"picUrl", base + "/pictures/redirect/DI1640222-1.jpg?accessToken=" + kSimAccessToken}}}};
    // Here fail() does not produce an error: it replaces the capture's reply with the body built
    // above, whose picUrl points at the simulator's redirecting address.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/lapp/device/capture"},
                                    {"body", QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))}}));
    CDevItemWnd card;
    card.SetCamInfo(demoCamera("DI1640222", 1, 6, 1111, 1));
    QTRY_VERIFY(card.hasCoverPicture());
    QTRY_VERIFY(!QImage(CCoverImgFile::filePath("DI1640222", 1)).isNull());
    // One request at each address shows that the redirect was followed exactly once, from
    // /pictures/redirect/ to /pictures/capture/.
    QCOMPARE(m_sim->requestsUnder("/pictures/redirect/").size(), 1);
    QCOMPARE(m_sim->requestsUnder("/pictures/capture/").size(), 1);
}

void TestDevItemWnd::refusedPictures_data()
{
    QTest::addColumn<QString>("picUrl");
    QTest::addColumn<QByteArray>("pictureBody"); // what the simulator sends for the picture, empty: the real one
    // A placeholder that refusedPictures replaces with the simulator's own address.
    const QString base = QStringLiteral("%BASE%");
    QTest::newRow("plain http elsewhere") << "http://198.51.100.7/x.jpg" << QByteArray();
    QTest::newRow("file") << "file:///etc/hostname" << QByteArray();
    QTest::newRow("too large") << base + "/pictures/capture/DI1640259-1.jpg" << QByteArray(5 * 1024 * 1024, 'A');
}

// The capture itself succeeds in every row; what must be refused is the picture it names. A
// refused picture leaves no trace: nothing on the card and no file.
void TestDevItemWnd::refusedPictures()
{
    QFETCH(QString, picUrl);
    QFETCH(QByteArray, pictureBody);
    picUrl.replace("%BASE%", m_sim->httpUrl().toString(QUrl::StripTrailingSlash));
    const QJsonObject reply{{"code", "200"}, {"data", QJsonObject{{"picUrl", picUrl}}}};
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/lapp/device/capture"},
                                    {"body", QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))}}));
    // Only the row with a body of its own needs this second rule; in the other rows the address
    // alone has to be enough for the refusal.
    if (!pictureBody.isEmpty())
        QVERIFY(m_sim->fail(QJsonObject{{"path", "/pictures/capture/*"}, {"body", QString::fromLatin1(pictureBody)}}));
    CDevItemWnd card;
    card.SetCamInfo(demoCamera("DI1640259", 1, 7, 1112, 1));
    QTRY_COMPARE(m_sim->requestsTo("/api/lapp/device/capture").size(), 1);
    // The capture request has only just arrived at this point, so the card needs time to act on
    // the reply. The row with the 5 MB body gets longer, since that much data has to travel first.
    QTest::qWait(pictureBody.isEmpty() ? 300 : 1500);
    QVERIFY(!card.hasCoverPicture());
    QVERIFY(!QFile::exists(CCoverImgFile::filePath("DI1640259", 1)));
}

// Checks that a card rereads its stored cover when its owner reports a new one, matching on serial
// and channel both, and that this works when the signal comes from another thread.
void TestDevItemWnd::coverUpdateFromOwner()
{
    const QString path = CCoverImgFile::filePath("DI1640481", 2);
    QVERIFY(writeSolid(path, Qt::red));
    FakeOwner owner;
    // Made as a child of the owner, so it is deleted together with it.
    auto *card = new CDevItemWnd(&owner);
    card->SetCamInfo(demoCamera("DI1640481", 2, 14, 1211, 1));
    QTRY_VERIFY(near(shownColor(*card), Qt::red));

    QVERIFY(writeSolid(path, Qt::blue));
    // The file on disk is already blue here. If the card ignored the channel and accepted this
    // signal, it would turn blue within the wait and the check for red would fail.
    emit owner.UpdateCoverImgTmpSig(std::string("DI1640481"), 1); // another channel of the device
    QTest::qWait(200);
    QVERIFY(near(shownColor(*card), Qt::red));
    // The play engine emits on its own thread; the update arrives queued.
    std::thread engine([&owner] { emit owner.UpdateCoverImgTmpSig(std::string("DI1640481"), 2); });
    // After the join the signal has been emitted, but the card can only react once this thread
    // runs its event loop, which happens inside the QTRY_VERIFY that follows.
    engine.join();
    QTRY_VERIFY(near(shownColor(*card), Qt::blue));

    // An owner that declares the signal with std::string reaches the card too.
    FakeStdOwner stdOwner;
    // The owner is passed as the second argument with no parent, which checks that the two roles
    // are independent. The next line then gives the card a parent so that it is deleted with it.
    auto *stdCard = new CDevItemWnd(nullptr, &stdOwner);
    stdCard->setParent(&stdOwner);
    stdCard->SetCamInfo(demoCamera("DI1640481", 2, 14, 1211, 1));
    QTRY_VERIFY(near(shownColor(*stdCard), Qt::blue));
    QVERIFY(writeSolid(path, Qt::green));
    std::thread stdEngine([&stdOwner] { emit stdOwner.UpdateCoverImgTmpSig(std::string("DI1640481"), 2); });
    stdEngine.join();
    QTRY_VERIFY(near(shownColor(*stdCard), Qt::green));
}

void TestDevItemWnd::cardViewCardsHearOwnerSetLater()
{
    // A shown card view makes cards ahead; an owner set after that is the one its cards hear.
    const QString path = CCoverImgFile::filePath("DI1640518", 1);
    QVERIFY(writeSolid(path, Qt::red));
    QWidget window;
    auto *view = new CDevListCtrl(&window, false);
    view->resize(240, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Waits until cards exist before the owner is made. Otherwise the cards might be created after
    // SetOwnerWnd, and the case under test would not occur.
    QTRY_VERIFY(view->viewport()->findChildren<CDevItemWnd *>().size() > 1);
    FakeOwner owner;
    view->SetOwnerWnd(&owner);
    std::vector<CAMERA_INFORMATION> page{demoCamera("DI1640518", 1, 51, 1101, 1)};
    view->AddCamPage(page, 1, QString(), false);
    CDevItemWnd *card = view->cardAt(0);
    QVERIFY(card);
    QTRY_VERIFY(near(shownColor(*card), Qt::red));
    // The red cover had to be on the card first, so that the later blue can only come from the
    // owner's signal.
    QVERIFY(writeSolid(path, Qt::blue));
    emit owner.UpdateCoverImgTmpSig(std::string("DI1640518"), 1);
    QTRY_VERIFY(near(shownColor(*card), Qt::blue));
}

void TestDevItemWnd::cardsMadeWhileTheViewWaitsHiddenLookTheSame()
{
    // A view told a page is coming makes its cards while it is still on a
    // hidden page; shown, they must look as the cards of a view made and shown
    // the usual way (style, size, stored cover, offline look).
    QVERIFY(writeSolid(CCoverImgFile::filePath("DI1640037", 1), Qt::red));
    QVERIFY(writeSolid(CCoverImgFile::filePath("DI1640074", 1), Qt::blue));
    QWidget window;
    window.resize(520, 420);
    auto *stack = new QStackedWidget(&window);
    stack->setGeometry(0, 0, 240, 400);
    // The empty page is added first and so is the current one, which keeps the card view behind it
    // hidden until setCurrentWidget.
    stack->addWidget(new QWidget);
    auto *ahead = new CDevListCtrl(nullptr, false);
    stack->addWidget(ahead);
    auto *usual = new CDevListCtrl(&window, false);
    usual->setGeometry(260, 0, 240, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ahead->prepareCards();
    // A screenful of the 400-px view: its cards are made ahead.
    QTRY_VERIFY(ahead->viewport()->findChildren<CDevItemWnd *>().size() >= 3);
    // Guards the premise of the test: the cards found above were made while the view was still
    // hidden.
    QVERIFY(!ahead->isVisible());
    // Remembered so that the loop below can show that AddCamPage used these very cards and did not
    // build new ones.
    const QList<CDevItemWnd *> madeAhead = ahead->viewport()->findChildren<CDevItemWnd *>();

    stack->setCurrentWidget(ahead);
    // One camera for each look: two online with stored covers of different colours, and one
    // offline, trusted and without a cover.
    const std::vector<CAMERA_INFORMATION> page{demoCamera("DI1640037", 1, 1, 1101, 1),
                                               demoCamera("DI1640074", 1, 2, 1101, 1),
                                               demoCamera("DI1640111", 1, 3, 1101, 0, true)};
    ahead->AddCamPage(page, 1, QString(), false);
    usual->AddCamPage(page, 1, QString(), false);
    for (int i = 0; i < int(page.size()); ++i) {
        QVERIFY(ahead->cardAt(i) && usual->cardAt(i));
        QVERIFY(madeAhead.contains(ahead->cardAt(i)));
    }
    // Covers arrive after AddCamPage has returned. Both views must have theirs before the cards
    // are grabbed, or the images could differ by timing alone.
    for (CDevListCtrl *view : {ahead, usual}) {
        QTRY_VERIFY(near(shownColor(*view->cardAt(0)), Qt::red));
        QTRY_VERIFY(near(shownColor(*view->cardAt(1)), Qt::blue));
    }
    // An exact comparison is possible because both views have the same size and show the same
    // cameras, so style, layout and text must match to the pixel.
    for (int i = 0; i < int(page.size()); ++i)
        QCOMPARE(ahead->cardAt(i)->grab().toImage(), usual->cardAt(i)->grab().toImage());
}

void TestDevItemWnd::coverReadsOutlivedByTheCard()
{
    QVERIFY(writeSolid(CCoverImgFile::filePath("DI1640037", 1), Qt::red));
    QVERIFY(writeSolid(CCoverImgFile::filePath("DI1640074", 1), Qt::blue));

    // A card that goes while its cover is being read takes no picture.
    auto *gone = new CDevItemWnd;
    gone->SetCamInfo(demoCamera("DI1640037", 1, 1, 1101, 1));
    // Nothing has run the event loop since SetCamInfo, so the result of the read cannot have been
    // delivered yet. The test passes this part by not crashing when it comes.
    delete gone;

    // A card given another camera before the first cover arrives ends with the second.
    CDevItemWnd card;
    card.SetCamInfo(demoCamera("DI1640037", 1, 1, 1101, 1));
    card.SetCamInfo(demoCamera("DI1640074", 1, 2, 1101, 1));
    // Waits for the loader's work, not for its delivery; the picture reaches the card only when
    // the event loop runs in the next line.
    QVERIFY(CCoverLoader::instance()->waitForDone(10000));
    QTRY_VERIFY(near(shownColor(card), Qt::blue));
    // Gives a late red cover the chance to replace the blue one, which the final check would then
    // catch.
    QTest::qWait(100);
    QVERIFY(near(shownColor(card), Qt::blue));
    QCOMPARE(m_sim->requestsTo("/api/lapp/device/capture").size(), 0);
}

// A downloaded capture is decoded at the size the card shows, never whole,
// and stored as a JPEG of what was decoded, a JPEG as much as any other
// picture; a picture refused by the reader is neither shown nor stored.
void TestDevItemWnd::downloadStoredAtTheCoversSize_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("asItCame");
    QTest::addColumn<bool>("stored");
    const auto encoded = [](const QSize &size, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return data;
    };
    QTest::newRow("camera JPEG") << encoded({1920, 1080}, "JPEG") << false << true;
    QTest::newRow("PNG") << encoded({640, 360}, "PNG") << false << true;
    // 8192 by 8192 is about 67 million pixels, or 256 MiB at four bytes each, if it were decoded
    // whole. It must still be accepted, while the 20000 square one in the next row must be
    // refused.
    QTest::newRow("PNG of 8192 square in 8 KB") << HostilePictures::blackPng(8192, 8192) << false << true;
    QTest::newRow("PNG of 20000 square") << HostilePictures::blackPng(20000, 20000) << false << false;
    QTest::newRow("no picture") << QByteArray("not a picture") << false << false;
}

void TestDevItemWnd::downloadStoredAtTheCoversSize()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, asItCame);
    QFETCH(bool, stored);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The covers folder does not exist in the new temporary directory, so a stored result also
    // shows that the loader creates it.
    const QString path = dir.filePath(QStringLiteral("covers/X_1.jpg"));
    QLabel receiver;
    bool done = false;
    CCoverLoader::Result got;
    CCoverLoader::instance()->storeDownload(body, path, QSize(170, 96), &receiver,
                                            [&](const CCoverLoader::Result &result) {
                                                got = result;
                                                done = true;
                                            });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    // A refused body still has to produce a result; that is why the wait above is the same for
    // every row and only the contents differ.
    QCOMPARE(got.stored, stored);
    QCOMPARE(QFile::exists(path), stored);
    if (!stored) {
        QVERIFY(got.picture.isNull());
        return;
    }
    // The size is exact whatever the source's proportions: the 8192 square PNG also comes out as
    // 170 by 96.
    QCOMPARE(got.picture.size(), QSize(170, 96));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    if (asItCame) {
        QCOMPARE(written, body);
    } else {
        // A JPEG begins with these three bytes, so the PNG rows can pass only if the picture was
        // encoded anew and not just saved under a .jpg name.
        QVERIFY(written.startsWith("\xff\xd8\xff"));
        QCOMPARE(QImage::fromData(written).size(), QSize(170, 96));
    }
}

namespace {

// Covers handed to the loader at a card's size, each for a receiver of its
// own, and the time until the last result came (-1: not within a minute).
struct CoverRun
{
    // Held through pointers so that a label keeps its address while the vector grows; the loader
    // was given that address.
    std::vector<std::unique_ptr<QLabel>> receivers;
    // In the order of the bodies, not of arrival: each callback writes to the index it was created
    // with.
    std::vector<CCoverLoader::Result> results;
    int done = 0;
};

// Hands all bodies over at once and returns the milliseconds until the timed ones are in. An empty
// set times all of them. With 24 bodies and 12 indexes in the set, the clock stops at the twelfth
// timed result however many of the others are still open.
qint64 storeCovers(const std::vector<QByteArray> &bodies, const QStringList &paths, CoverRun *run,
                   const QSet<int> &timed = {})
{
    QElapsedTimer clock;
    clock.start();
    // Sized before the first hand-over, because the callbacks assign by index and never append.
    run->results.assign(bodies.size(), CCoverLoader::Result());
    int timedDone = 0;
    for (size_t i = 0; i < bodies.size(); ++i) {
        run->receivers.emplace_back(new QLabel);
        CCoverLoader::instance()->storeDownload(bodies[i], paths.at(int(i)), QSize(170, 96), run->receivers.back().get(),
                                                [run, i, &timed, &timedDone](const CCoverLoader::Result &result) {
                                                    run->results[i] = result;
                                                    ++run->done;
                                                    if (timed.contains(int(i)))
                                                        ++timedDone;
                                                });
    }
    const int wanted = timed.isEmpty() ? int(bodies.size()) : timed.size();
    const bool in = QTest::qWaitFor([&] { return (timed.isEmpty() ? run->done : timedDone) >= wanted; }, 60000);
    // Read before the wait for the remaining covers, so that they do not count in the result.
    const qint64 took = clock.elapsed();
    // The callbacks refer to timed and timedDone, which end with this call, so the results that
    // were not timed are waited for as well before it returns.
    TAVLO_WAITED(QTest::qWaitFor([&] { return run->done == int(bodies.size()); }, 60000));
    return in ? took : -1;
}

// Counterpart of storeCovers for covers already on disk: returns the time until all are read, or
// -1 after a minute. A callback without a picture counts as done but not as shown, so callers must
// compare shown with the number of paths.
qint64 loadCovers(const QStringList &paths, int *shown)
{
    std::vector<std::unique_ptr<QLabel>> receivers;
    int done = 0;
    *shown = 0;
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths) {
        receivers.emplace_back(new QLabel);
        CCoverLoader::instance()->loadFile(path, QSize(170, 96), receivers.back().get(),
                                           [&](const CCoverLoader::Result &result) {
                                               ++done;
                                               if (!result.picture.isNull())
                                                   ++*shown;
                                           });
    }
    const bool in = QTest::qWaitFor([&] { return done == paths.size(); }, 60000);
    return in ? clock.elapsed() : -1;
}

} // namespace

// Covers that cost more than a camera's picture at a card's size (a
// progressive 8192 square JPEG, an interlaced 4700 square palette PNG of
// 2,798 bytes) go to the loader's large lane, counted as the decoder pays
// them: the usual covers handed over beside them come in within twice
// their time alone. What is stored is what the card shows, a JPEG at the
// card's size, so that the next start reads that: stored hostile covers
// load within twice the time of as many stored usual ones. A cover that
// costs past twice its plan (an arithmetic JPEG whose scans walk 16 times)
// is stopped, neither shown nor stored.
void TestDevItemWnd::costlyCoversKeepToTheirLane()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray usualCover = encodedpictures::WriteJpeg(encodedpictures::Photo({1920, 1080}),
                                                             encodedpictures::CameraDefault());
    const std::vector<QByteArray> costly{HostilePictures::progressiveGreyJpeg(8192),
                                         encodedpictures::InterlacedPalettePng(4700)};
    const int n = 12;
    std::vector<QByteArray> usualBodies(n, usualCover), mixedBodies;
    QStringList usualPaths, mixedPaths, costlyPaths;
    QSet<int> usualInMixed;
    // The same paths are used in each round, so later rounds overwrite the files, and the last
    // version is what the reading part loads.
    for (int i = 0; i < n; ++i)
        usualPaths << dir.filePath(QStringLiteral("usual/U_%1.jpg").arg(i));
    // Odd indexes are usual covers and even ones costly, alternating between the two kinds: index
    // 0 takes costly[0], 2 takes costly[1], 4 takes costly[0] again. That gives 12 usual and 12
    // costly bodies, with each usual one handed over behind a costly one.
    for (int i = 0; i < 2 * n; ++i) {
        const bool usual = i % 2 == 1;
        mixedBodies.push_back(usual ? usualCover : costly[size_t(i / 2) % costly.size()]);
        mixedPaths << dir.filePath(QStringLiteral("mixed/M_%1.jpg").arg(i));
        if (usual)
            usualInMixed.insert(i);
        else
            costlyPaths << mixedPaths.back();
    }
    std::vector<qint64> alone, beside;
    for (int round = 0; round < 3; ++round) {
        CoverRun a, b;
        alone.push_back(storeCovers(usualBodies, usualPaths, &a));
        QVERIFY(alone.back() >= 0);
        // Only the usual covers among the mixed ones are timed, which makes this figure comparable
        // with the one measured alone.
        beside.push_back(storeCovers(mixedBodies, mixedPaths, &b, usualInMixed));
        QVERIFY(beside.back() >= 0);
        for (int i = 0; i < int(mixedBodies.size()); ++i) {
            // The costly covers must be stored too. Without this check the timing could be met by
            // turning them away.
            QVERIFY2(b.results[size_t(i)].stored, qPrintable(mixedPaths.at(i)));
            QCOMPARE(b.results[size_t(i)].picture.size(), QSize(170, 96));
        }
        // Work left over from this round would otherwise run into the timing of the next.
        QVERIFY(CCoverLoader::instance()->waitForDone(60000));
    }
    // Sorting three values puts the median at index 1, which the limits below use, so one slow
    // round on a busy machine does not decide the outcome.
    std::sort(alone.begin(), alone.end());
    std::sort(beside.begin(), beside.end());
    // Stored as the card shows them.
    for (const QString &path : costlyPaths) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.startsWith("\xff\xd8\xff"));
        QCOMPARE(QImage::fromData(written).size(), QSize(170, 96));
    }
    // The next start: the stored covers read again.
    std::vector<qint64> storedUsual, storedCostly;
    for (int round = 0; round < 3; ++round) {
        int shown = 0;
        storedUsual.push_back(loadCovers(usualPaths, &shown));
        QCOMPARE(shown, usualPaths.size());
        storedCostly.push_back(loadCovers(costlyPaths, &shown));
        QCOMPARE(shown, costlyPaths.size());
    }
    std::sort(storedUsual.begin(), storedUsual.end());
    std::sort(storedCostly.begin(), storedCostly.end());
    qInfo() << "12 usual covers stored in" << alone << "ms alone," << beside << "ms beside 12 costly ones; read again:"
            << storedUsual << "ms the usual ones," << storedCostly << "ms the costly ones";
    // The 20 ms are slack for short times, where small delays weigh most. If the usual covers take
    // 100 ms alone, up to 220 ms beside the costly ones is accepted.
    QVERIFY2(beside[1] <= 2 * alone[1] + 20, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(beside[1]).arg(alone[1])));
    QVERIFY2(storedCostly[1] <= 2 * storedUsual[1] + 20,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(storedCostly[1]).arg(storedUsual[1])));

    // Past twice its plan: stopped.
    CoverRun stopped;
    const QString refusedPath = dir.filePath(QStringLiteral("refused/R_1.jpg"));
    // A non-negative time means that the loader delivered a result even though it stopped the
    // decode; a refused cover must not leave its receiver waiting.
    QVERIFY(storeCovers({encodedpictures::RepeatedArithmeticScansJpeg(1152, 16)}, {refusedPath}, &stopped) >= 0);
    QVERIFY(stopped.results[0].picture.isNull());
    QVERIFY(!stopped.results[0].stored);
    QVERIFY(!QFile::exists(refusedPath));
}

// A cover whose card has gone before its decode starts is not decoded; one
// whose card goes while it decodes stops.
void TestDevItemWnd::coverWorkForAGoneCardIsDropped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray costly = HostilePictures::progressiveGreyJpeg(8192);
    // Enough to hold both lanes for seconds, were they decoded.
    std::vector<std::unique_ptr<QLabel>> receivers;
    int delivered = 0;
    for (int i = 0; i < 12; ++i) {
        receivers.emplace_back(new QLabel);
        CCoverLoader::instance()->storeDownload(costly, dir.filePath(QStringLiteral("G_%1.jpg").arg(i)), QSize(170, 96),
                                                receivers.back().get(),
                                                [&](const CCoverLoader::Result &) { ++delivered; });
    }
    // Under way, then gone.
    QVERIFY(QTest::qWaitFor([&] { return QDir(dir.path()).entryList(QDir::Files).size() >= 1; }, 60000));
    // Counted right before the receivers go, as the base for both limits below.
    const int stored = QDir(dir.path()).entryList(QDir::Files).size();
    // Destroying the labels is what tells the loader that the cards have gone; no call to it is
    // made.
    receivers.clear();
    QVERIFY(CCoverLoader::instance()->waitForDone(60000));
    // Results still queued for delivery would run here, so a callback for a destroyed receiver
    // would raise the counter before it is checked.
    QCoreApplication::processEvents();
    // At most those running when the cards went were finished.
    QVERIFY2(QDir(dir.path()).entryList(QDir::Files).size() <= stored + DecodeBudget::kOversizedAtOnce,
             qPrintable(QString::number(QDir(dir.path()).entryList(QDir::Files).size())));
    // No callback may run once its receiver has gone, so the count cannot grow past the files that
    // were there when the labels were cleared.
    QVERIFY(delivered <= stored);
}

// With position type 1 the card shows the path of the camera's organisation, with type 2 its
// groups. Both are fetched, so a placeholder text is expected first and the final text a little
// later.
void TestDevItemWnd::searchPopUp()
{
    CDevItemWnd orgCard;
    orgCard.SetSearchMode("大门", true);
    orgCard.SetPosType(1);
    // A second card for the same organisation, given its camera before the first card's answer can
    // have come in. Both have to end with the path.
    CDevItemWnd sameOrgCard;
    sameOrgCard.SetSearchMode("大门", true);
    sameOrgCard.SetPosType(1);
    orgCard.SetCamInfo(demoCamera("DI1640037", 1, 1, 1101, 1, false, "<b>总部</b>大门"));
    sameOrgCard.SetCamInfo(demoCamera("DI1640074", 1, 2, 1101, 1, false, "前台大厅"));
    // Read before the event loop has run, while the answer cannot have been handled yet.
    QCOMPARE(orgCard.positionText(), QString("组织获取中..."));
    QTRY_COMPARE(orgCard.positionText(), QString("华东智造科技有限公司/上海总部"));
    QTRY_COMPARE(sameOrgCard.positionText(), QString("华东智造科技有限公司/上海总部"));
    QCOMPARE(orgCard.GetCamInfo().strFullOrgPath, QString("华东智造科技有限公司/上海总部"));
    auto *name = orgCard.findChild<QLabel *>("devNameLabel");
    QCOMPARE(name->textFormat(), Qt::RichText);
    // The camera's name is escaped before the search word is wrapped in a span, so the <b> in it
    // appears as text. In the other order the span's own markup would be escaped as well.
    QCOMPARE(name->text(), QString("&lt;b&gt;总部&lt;/b&gt;<span style=\"color:#6186ff;\">大门</span>"));

    CDevItemWnd groupCard;
    groupCard.SetSearchMode("经理", true);
    groupCard.SetPosType(2);
    groupCard.SetCamInfo(demoCamera("DI1640777", 1, 24, 1301, 1, true, "区域经理办公室"));
    QCOMPARE(groupCard.positionText(), QString("分组获取中..."));
    // Each group name is followed by a semicolon, the last one included.
    QTRY_COMPARE(groupCard.positionText(), QString("出入口监控;仓库巡检;"));
    QCOMPARE(groupCard.GetCamInfo().grpInfState, 1);
    QCOMPARE(groupCard.GetCamInfo().grpList.size(), 2);
    // Taking the first request is valid here because the group text above could not have appeared
    // without one.
    const QJsonObject body = bodyOf(m_sim->requestsTo("/api/resource/device/group/list").first());
    QCOMPARE(body.value("deviceSerial").toString(), QString("DI1640777"));
    QCOMPARE(body.value("subSerial").toString(), QString("1"));
}

void TestDevItemWnd::namesAndStates()
{
    // A name that fits 120 px but not 100 px: only the trusted card cuts it.
    QLabel probe;
    probe.setStyleSheet("font:14px \"微软雅黑\";");
    // The style sheet's font is applied only when the widget is polished; without this the probe
    // would measure in the default font.
    probe.ensurePolished();
    QString name = "门";
    // Adds one character at a time, so the name ends just past 100 px. If a character is 14 px
    // wide, seven measure 98 and eight 112, which is over 100 and still under 120.
    while (probe.fontMetrics().horizontalAdvance(name) <= 100)
        name += "门";
    CDevItemWnd plain;
    // Status 0 keeps the card offline, so it sends no capture request while only its labels are
    // being checked.
    plain.SetCamInfo(demoCamera("DI1640333", 1, 9, 1121, 0, false, name.toUtf8().constData()));
    CDevItemWnd trusted;
    trusted.SetCamInfo(demoCamera("DI1640333", 1, 9, 1121, 0, true, name.toUtf8().constData()));
    auto *plainName = plain.findChild<QLabel *>("devNameLabel");
    auto *trustedName = trusted.findChild<QLabel *>("devNameLabel");
    QCOMPARE(plainName->text(), name);
    QVERIFY(plainName->toolTip().isEmpty());
    QVERIFY(trustedName->text().endsWith(QChar(0x2026)));
    QVERIFY(!trustedName->toolTip().isEmpty());
    QVERIFY(trusted.findChild<QLabel *>("trustLab")->isVisibleTo(&trusted));
    QVERIFY(!plain.findChild<QLabel *>("trustLab")->isVisibleTo(&plain));
    // Outside the search mode the name is plain text, so markup in it needs no escaping here,
    // unlike in the search pop-up.
    QCOMPARE(plainName->textFormat(), Qt::PlainText);

    // A small card's name ends in "…" where its label ends, whatever its width,
    // with the whole name (escaped: it comes from the service) as tool tip.
    const QString longName = QStringLiteral("地下车库入口<b>");
    CDevItemWnd small;
    small.SetItemType(1);
    small.SetCamInfo(demoCamera("DI1640333", 1, 9, 1121, 0, false, longName.toUtf8().constData()));
    small.show();
    // The label gets its real width from the layout of the shown window, and the cut depends on
    // that width.
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    auto *smallName = small.findChild<QLabel *>("devNameLabel");
    QVERIFY(smallName->text().endsWith(QChar(0x2026)));
    // Without the ellipsis, what is left must be the beginning of the name: nothing may be
    // reordered, escaped or dropped in the middle.
    QVERIFY(longName.startsWith(smallName->text().chopped(1)));
    QVERIFY(smallName->fontMetrics().horizontalAdvance(smallName->text()) <= smallName->contentsRect().width());
    QVERIFY(smallName->toolTip().contains(QStringLiteral("地下车库入口&lt;b&gt;")));
    const QStringList cuts = textfit::cutTexts(&small);
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1Char('\n'))));
    // The same card is used again with a name that fits, which shows that the old cut and its tool
    // tip do not stay behind.
    small.SetCamInfo(demoCamera("DI1640333", 1, 9, 1121, 0, false, "机房"));
    QCOMPARE(smallName->text(), QStringLiteral("机房"));
    QVERIFY(smallName->toolTip().isEmpty());

    auto *dot = plain.findChild<QLabel *>("PlayingCtrl");
    // The card's camera has id 9, so a report for 10 must change nothing. isVisibleTo is used
    // because the card itself is never shown.
    plain.slotUpdateBigLstPlayingState(10, true);
    QVERIFY(!dot->isVisibleTo(&plain));
    plain.slotUpdateBigLstPlayingState(9, true);
    QVERIFY(dot->isVisibleTo(&plain));
    plain.slotUpdateBigLstPlayingState(9, false);
    QVERIFY(!dot->isVisibleTo(&plain));

    struct CloudCase { int status; bool shown; const char *tip; };
    for (const CloudCase &c : {CloudCase{0, true, "云存储暂停使用中"}, CloudCase{1, true, "云存储正常使用中"},
                               CloudCase{2, true, "云存储已过期"}, CloudCase{-1, false, ""}}) {
        CDevItemWnd card;
        CAMERA_INFORMATION cam = demoCamera("DI1640296", 1, 8, 1112, 0);
        // Replaces the value set by demoCamera. With -1 the button is hidden and its tool tip
        // empty.
        cam.cloudStatus = c.status;
        card.SetCamInfo(cam);
        auto *cloud = card.findChild<QPushButton *>("cloundStateBtn");
        QCOMPARE(cloud->isVisibleTo(&card), c.shown);
        QCOMPARE(cloud->toolTip(), QString(c.tip));
    }
}

// Right click: nothing until renaming is enabled, then one item that reports
// the camera; the card and the list row alike.
template <class Item>
void checkRenameMenu(const QSize &size)
{
    Item item;
    item.resize(size);
    item.show();
    item.SetCamInfo(demoCamera("DI1640037", 1, 1, 1101, 1));
    QSignalSpy rename(&item, &Item::signalModifyChannelName);

    // The menu is still off, so the press must return without a pop-up.
    QTest::mousePress(&item, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(!QApplication::activePopupWidget());

    item.SetRenameEnable(true);
    // Must be started before the press below: the press returns only when the menu has closed, so
    // the timer is what finds the menu, triggers its item and closes it. Without it the test would
    // hang at the press.
    QTimer::singleShot(200, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QString("修改名称"));
        menu->actions().first()->trigger();
        menu->close();
    });
    QTest::mousePress(&item, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    // Can be checked at once, since the item was triggered while the press was still being
    // handled.
    QCOMPARE(rename.count(), 1);
    QCOMPARE(rename.at(0).at(0).value<camera_information>().id, 1);
}

void TestDevItemWnd::renameMenu()
{
    checkRenameMenu<CDevItemWnd>(QSize(220, 180));
    // A failed check inside the helper returns only from the helper. Without this test the second
    // call would run after a failure in the first.
    if (QTest::currentTestFailed())
        return;
    checkRenameMenu<CListItemWnd>(QSize(260, 36));
}

void TestDevItemWnd::rows()
{
    // Offline and trusted: cut at 80 px, disabled, "不在线" shown.
    QLabel probe;
    probe.setStyleSheet("font:14px \"微软雅黑\";");
    probe.ensurePolished();
    QString name = "西";
    // Ends just past 100 px, which is more than the 80 px an offline trusted row leaves for the
    // name, so that row has to cut it.
    while (probe.fontMetrics().horizontalAdvance(name) <= 100)
        name += "西";
    CListItemWnd offline;
    offline.SetCamInfo(demoCamera("DI1640925", 1, 28, 1311, 2, true, name.toUtf8().constData()));
    auto *label = offline.findChild<QLabel *>("devName");
    QVERIFY(!offline.isEnabled());
    QVERIFY(offline.findChild<QLabel *>("offlineLabel")->isVisibleTo(&offline));
    QCOMPARE(label->text(), label->fontMetrics().elidedText(name, Qt::ElideRight, 80));
    QVERIFY(!label->toolTip().isEmpty());

    CListItemWnd online;
    // A status of -1 counts as online: the row is enabled, shows no offline label and has 110 px
    // for the name instead of 80.
    online.SetCamInfo(demoCamera("DI1640851", 1, 26, 1311, -1, true, name.toUtf8().constData()));
    QVERIFY(online.isEnabled());
    QVERIFY(!online.findChild<QLabel *>("offlineLabel")->isVisibleTo(&online));
    auto *onlineLabel = online.findChild<QLabel *>("devName");
    QCOMPARE(onlineLabel->text(), onlineLabel->fontMetrics().elidedText(name, Qt::ElideRight, 110));

    // The cover path is kept only for a file that loads.
    QVERIFY(online.GetCamInfo().strCoverImgPath.isEmpty());
    QVERIFY(writeSolid(CCoverImgFile::filePath("DI1640851", 1), Qt::green));
    // The row looked for the file before it existed, so the camera is set again to make it look
    // once more.
    online.SetCamInfo(demoCamera("DI1640851", 1, 26, 1311, 1, true));
    // The file's header is read off the GUI thread.
    QTRY_COMPARE(online.GetCamInfo().strCoverImgPath, CCoverImgFile::filePath("DI1640851", 1));
    // A camera without data must not wipe a path that is already known.
    CAMERA_INFORMATION empty;
    online.UpdateCoverImgPath(empty);
    QCOMPARE(online.GetCamInfo().strCoverImgPath, CCoverImgFile::filePath("DI1640851", 1));

    online.show();
    auto *dot = online.findChild<QLabel *>("PlayingCtrl");
    // Unlike the card, whose dot is hidden when it is not playing, the row is judged by the dot's
    // colour, sampled at one point of a grab.
    auto dotColour = [dot] { return dot->grab().toImage().pixelColor(3, 3); };
    // The row's camera has id 26, so the report for 99 must leave the colour alone.
    online.slotUpdateLstPlayingState(99, true);
    QVERIFY(!near(dotColour(), QColor("#658FFF")));
    online.slotUpdateLstPlayingState(26, true);
    QVERIFY(near(dotColour(), QColor("#658FFF")));
    online.slotUpdateLstPlayingState(26, false);
    QVERIFY(!near(dotColour(), QColor("#658FFF")));
    // Rows never ask for a cover. Only the rows' own cameras count: a card of
    // an earlier test function may still have had its request on the way.
    int rowCaptures = 0;
    for (const QJsonObject &r : m_sim->requestsTo("/api/lapp/device/capture")) {
        const QString serial = formOf(r).queryItemValue("deviceSerial");
        // The comparison adds 1 for a serial of the two rows and 0 for any other.
        rowCaptures += serial == "DI1640925" || serial == "DI1640851";
    }
    QCOMPARE(rowCaptures, 0);
}

QTEST_MAIN(TestDevItemWnd)
#include "tst_devitemwnd.moc"
