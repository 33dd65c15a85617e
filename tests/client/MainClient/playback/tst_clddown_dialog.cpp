// The download dialog: reading the fragment reply, the query's range, the
// camera rows of the four-window layout, and against the simulator (fragment
// replies given by its failure rules) the pager, the selection across pages,
// replies that come late or belong to a replaced query, and the tiles' cover
// requests with their redirects, their code and the log; and camera names
// holding markup shown as written by every page of the dialog.

#include "clddownwnd.h"
#include "ccovernetwork.h"
#include "downgrplst.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "plainnames.h"
#include "recalltestsupport.h"
#include "singledevitem.h"
#include "singlevditem.h"

#include <xlogr.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRadioButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace RecallTest;

namespace {

const int kWaitMs = 15000;
const QString kDate = QStringLiteral("2026-03-02");

qint64 at(const QString& hhmm)
{
    return QDateTime::fromString(kDate + QLatin1Char(' ') + hhmm, QStringLiteral("yyyy-MM-dd hh:mm")).toMSecsSinceEpoch();
}

QJsonObject fragment(qint64 id, qint64 start, qint64 end, const QString& cover = QString())
{
    return QJsonObject{{QStringLiteral("id"), id},         {QStringLiteral("startTime"), start},
                       {QStringLiteral("endTime"), end},   {QStringLiteral("recType"), 1},
                       {QStringLiteral("coverPic"), cover}, {QStringLiteral("deviceSerial"), QStringLiteral("F31640148")}};
}

QByteArray reply(const QJsonArray& data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), QStringLiteral("200")},
                                     {QStringLiteral("msg"), QStringLiteral("操作成功")},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// n fragments of one second each, a second apart, from 10:00 (inside the default range 10:00-10:05).
QByteArray fragments(int n, qint64 firstId = 1000)
{
    QJsonArray data;
    for (int i = 0; i < n; ++i)
        data.append(fragment(firstId + i, at(QStringLiteral("10:00")) + i * 1000, at(QStringLiteral("10:00")) + i * 1000 + 900));
    return reply(data);
}

template <typename T>
T* child(QWidget* dlg, const char* name)
{
    T* w = dlg->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// The pager as the user reads it: "< 1 [2] 3 ... 6 >" (current page in brackets); empty when hidden.
QString pager(QWidget* dlg)
{
    QWidget* page = child<QWidget>(dlg, "pageWgt");
    if (!page->isVisibleTo(dlg))
        return QString();
    QStringList parts;
    for (const char* name : {"prePshBut", "pagePshButFrst", "lftOmtLbl", "pagePshBut1", "pagePshBut2", "pagePshBut3",
                             "rgtOmtLbl", "pagePshButLst", "nxtPshBut"}) {
        QWidget* w = child<QWidget>(dlg, name);
        if (!w->isVisibleTo(page))
            continue;
        if (auto* b = qobject_cast<QPushButton*>(w))
            parts << (b->styleSheet().contains(QLatin1String("#3e7Cfa")) ? QStringLiteral("[%1]").arg(b->text()) : b->text());
        else
            parts << qobject_cast<QLabel*>(w)->text();
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TstCldDownDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void parseReply_data();
    void parseReply();
    void queryRange_data();
    void queryRange();
    void fourRows();
    void pagerAndSelection();
    void sameStartCollapses();
    void lateAndStaleReplies();
    void coverRequests();
    void namesShownAsWritten_data();
    void namesShownAsWritten();

private:
    void answerQuery(const QByteArray& body, int delayMs = 0);
    void openOn(const CAMERA_INFORMATION& camera, const QString& start = QStringLiteral("10:00:00"));
    void queryAndWait(int expected);

    QTemporaryDir m_logDir;
    Service m_service;
    std::unique_ptr<CldDownWnd> m_dlg;
};

void TstCldDownDialog::initTestCase()
{
    QVERIFY(m_logDir.isValid());
    xlogr_SetLogDir(m_logDir.path().toLocal8Bit().constData());
    xlogr_SetMinLevel(1);
    QVERIFY2(startService(&m_service), qPrintable(m_service.error));
}

void TstCldDownDialog::cleanup()
{
    m_dlg.reset();
    QVERIFY(m_service.sim->reset());
}

void TstCldDownDialog::answerQuery(const QByteArray& body, int delayMs)
{
    QVERIFY(m_service.sim->fail(QJsonObject{{QStringLiteral("path"), QStringLiteral("/api/lapp/video/by/time")},
                                            {QStringLiteral("body"), QString::fromUtf8(body)},
                                            {QStringLiteral("delayMs"), delayMs},
                                            {QStringLiteral("times"), 1}}));
}

void TstCldDownDialog::openOn(const CAMERA_INFORMATION& camera, const QString& start)
{
    m_dlg.reset(new CldDownWnd(nullptr));
    m_dlg->setPlyingCamInf(QStringLiteral("1x1"), {{camera.id, camera}}, {{camera.id, kDate + QLatin1Char(' ') + start}});
    m_dlg->show();
}

void TstCldDownDialog::queryAndWait(int expected)
{
    child<QPushButton>(m_dlg.get(), "sgleSchPshBtn")->click();
    auto* results = child<QStackedWidget>(m_dlg.get(), "rstLstWgt");
    QTRY_VERIFY_WITH_TIMEOUT(results->currentWidget() != child<QWidget>(m_dlg.get(), "searchingPage"), kWaitMs);
    QCOMPARE(m_dlg->fragments().size(), expected);
}

void TstCldDownDialog::parseReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("kept"); // "start-end" in seconds after 10:00, ";"-joined

    const qint64 t0 = at(QStringLiteral("10:00"));
    const auto obj = [](qint64 id, qint64 s, qint64 e) { return fragment(id, s, e); };
    QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    QTest::newRow("time-out text") << QByteArray("timerout error") << false << QString() << QString();
    QTest::newRow("refused") << QByteArray(R"({"code":"10002","msg":"accessToken异常或过期"})") << false
                             << QStringLiteral("accessToken异常或过期") << QString();
    QTest::newRow("data null") << QByteArray(R"({"code":"200","msg":"无数据","data":null})") << true
                               << QStringLiteral("无数据") << QString();
    // Range 10:00-10:05: touching ends are out, overlaps are clipped, non-objects skipped.
    QTest::newRow("boundaries") << reply(QJsonArray{obj(1, t0 - 5000, t0), obj(2, t0 + 300000, t0 + 310000),
                                                    obj(3, t0 - 5000, t0 + 2000), obj(4, t0 + 299000, t0 + 400000),
                                                    QJsonValue(7), obj(5, t0 + 10000, t0 + 20000)})
                                << true << QString() << QStringLiteral("0-2;299-300;10-20");
    // Times in exponent notation (as a large double turns into text) read through their value.
    QTest::newRow("e+") << QByteArray("{\"code\":200,\"data\":[{\"id\":1.5e+15,\"startTime\":") + QByteArray::number(double(t0 + 1000), 'e', 12)
                                   + ",\"endTime\":" + QByteArray::number(double(t0 + 4000), 'e', 12) + "}]}"
                        << true << QString() << QStringLiteral("1-4");
}

void TstCldDownDialog::parseReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, err);
    QFETCH(QString, kept);
    const qint64 t0 = at(QStringLiteral("10:00"));
    QVector<TCamVidInf> out{TCamVidInf()};
    QString strErr;
    QString code;
    QCOMPARE(CldDownWnd::ParsVidInf(bytes, t0, t0 + 300000, out, strErr, code), ok);
    QCOMPARE(strErr, err);
    if (bytes.isEmpty()) {
        QCOMPARE(out.size(), 1); // untouched
        return;
    }
    QStringList got;
    for (const TCamVidInf& f : out)
        got << QStringLiteral("%1-%2").arg((f.startTime - t0) / 1000).arg((f.endTime - t0) / 1000);
    QCOMPARE(got.join(QLatin1Char(';')), kept);
    if (QByteArray(QTest::currentDataTag()) == "e+") {
        QCOMPARE(out.at(0).id, Q_INT64_C(1500000000000000));
        QCOMPARE(out.at(0).recType, 1); // missing keys keep their defaults
        QVERIFY(out.at(0).coverPic.isEmpty());
    }
}

void TstCldDownDialog::queryRange_data()
{
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("seconds");
    QTest::newRow("plain") << "09" << "05" << "05" << "09:05-09:10" << 300;
    QTest::newRow("midnight + 5") << "00" << "00" << "05" << "00:00-00:05" << 300;
    QTest::newRow("23:50 + 30") << "23" << "50" << "30" << "23:50-23:59" << 540;
    QTest::newRow("23:59 + 1") << "23" << "59" << "01" << "23:59-23:59" << 0;
}

void TstCldDownDialog::queryRange()
{
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, duration);
    QFETCH(QString, condition);
    QFETCH(int, seconds);
    qint64 start = 0;
    qint64 end = 0;
    QString text;
    QVERIFY(CldDownWnd::queryRange(kDate, hour, minute, duration, &start, &end, &text));
    QCOMPARE(text, condition);
    QCOMPARE(start, at(hour + QLatin1Char(':') + minute));
    QCOMPARE((end - start) / 1000, qint64(seconds));
}

void TstCldDownDialog::fourRows()
{
    CldDownWnd dlg(nullptr);
    for (int n : {4, 2, 1}) {
        QMap<int, CAMERA_INFORMATION> cams;
        QMap<int, QString> starts;
        for (int i = 0; i < n; ++i) {
            const int id = 10 + i * 10;
            cams[id] = camera(kPlainCameras[i], id);
            cams[id].channelName = "Cam" + std::to_string(id);
            starts[id] = kDate + QStringLiteral(" %1:1%2:00").arg(10 + i).arg(i);
        }
        dlg.setPlyingCamInf(QStringLiteral("2x2"), cams, starts);
        QVERIFY(child<QStackedWidget>(&dlg, "stackedWidget")->currentWidget() == child<QWidget>(&dlg, "fourDevPage"));
        QStringList expected;
        for (int id : cams.keys())
            expected << QStringLiteral("Cam%1").arg(id);
        QCOMPARE(dlg.ListedRows(), expected);
        const char* rows[] = {"devWgt1", "devWgt2", "devWgt3", "devWgt4"};
        for (int i = 0; i < 4; ++i) {
            auto* row = child<SingleDevItem>(&dlg, rows[i]);
            QCOMPARE(row->isEmptyRow(), i >= n);
            QCOMPARE(row->isChecked(), i == 0);
        }
        // The first camera's time is proposed; a later row shows its own, edits are kept per row.
        QCOMPARE(child<QComboBox>(&dlg, "stTmHourCombBx2")->currentText(), QStringLiteral("10"));
        if (n >= 2) {
            auto* second = child<SingleDevItem>(&dlg, "devWgt2");
            QSignalSpy chosen(second, &SingleDevItem::sigSel);
            second->findChild<QRadioButton*>(QStringLiteral("radBut"))->click();
            QCOMPARE(chosen.count(), 1);
            QVERIFY(!child<SingleDevItem>(&dlg, "devWgt1")->isChecked());
            QCOMPARE(child<QComboBox>(&dlg, "stTmMinCombBx2")->currentText(), QStringLiteral("11"));
            child<QComboBox>(&dlg, "stTmMinCombBx2")->setCurrentIndex(33);
            child<SingleDevItem>(&dlg, "devWgt1")->findChild<QRadioButton*>(QStringLiteral("radBut"))->click();
            QCOMPARE(child<QComboBox>(&dlg, "stTmMinCombBx2")->currentText(), QStringLiteral("10"));
            second->findChild<QRadioButton*>(QStringLiteral("radBut"))->click();
            QCOMPARE(child<QComboBox>(&dlg, "stTmMinCombBx2")->currentText(), QStringLiteral("33"));
            // Clicking the checked one again reports it again.
            second->findChild<QRadioButton*>(QStringLiteral("radBut"))->click();
            QCOMPARE(chosen.count(), 3);
        }
    }
    // A long name is cut to the row's width with "..."; the whole name is the tooltip.
    QMap<int, CAMERA_INFORMATION> longName{{7, camera(kPlainCameras[0], 7)}};
    longName[7].channelName = std::string(60, 'W');
    dlg.setPlyingCamInf(QStringLiteral("2x2"), longName, {{7, kDate + QStringLiteral(" 10:00:00")}});
    auto* first = child<SingleDevItem>(&dlg, "devWgt1");
    QVERIFY(first->shownName().endsWith(QLatin1String("...")));
    QVERIFY(first->shownName().size() < 60);
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("devNmLbl"))->toolTip(), QString(60, QLatin1Char('W')));
    // Esc neither closes nor accepts the dialog.
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    dlg.setPlyingCamInf(QStringLiteral("1x1"), {}, {});
    QVERIFY(dlg.NoticeShown());
}

void TstCldDownDialog::pagerAndSelection()
{
    const CAMERA_INFORMATION cam = camera(kPlainCameras[0], 11);
    struct Case { int n; QString first; };
    for (const Case& c : {Case{16, QString()}, Case{17, QStringLiteral("[1] 2")},
                          Case{96, QStringLiteral("< [1] 2 3 ... 6 >")}}) {
        openOn(cam);
        answerQuery(fragments(c.n));
        queryAndWait(c.n);
        QCOMPARE(pager(m_dlg.get()), c.first);
        QCOMPARE(m_dlg->shownTiles().size(), qMin(16, c.n));
        QVERIFY(!child<QPushButton>(m_dlg.get(), "dwnPshBut")->isEnabled());
    }
    // 96: next, next, next, then back.
    auto* next = child<QPushButton>(m_dlg.get(), "nxtPshBut");
    auto* prev = child<QPushButton>(m_dlg.get(), "prePshBut");
    QVERIFY(!prev->isEnabled());
    next->click();
    QCOMPARE(pager(m_dlg.get()), QStringLiteral("< 1 [2] 3 ... 6 >"));
    next->click();
    next->click();
    QCOMPARE(pager(m_dlg.get()), QStringLiteral("< 1 ... [4] 5 6 >"));
    QCOMPARE(m_dlg->currentPage(), 4);
    QCOMPARE(m_dlg->shownTiles().first()->fragment().id, qint64(1000 + 48));
    prev->click();
    QCOMPARE(pager(m_dlg.get()), QStringLiteral("< 1 2 [3] ... 6 >"));
    // A numbered click only moves the highlight.
    child<QPushButton>(m_dlg.get(), "pagePshButLst")->click();
    QCOMPARE(pager(m_dlg.get()), QStringLiteral("< 1 2 3 ... [6] >"));
    QCOMPARE(m_dlg->shownTiles().size(), 0 + 16);
    QVERIFY(!next->isEnabled());

    // Select all on page 1; page 2 is untouched; back on page 1 all still ticked.
    auto* all = child<QCheckBox>(m_dlg.get(), "selAllChkBx");
    child<QPushButton>(m_dlg.get(), "pagePshButFrst")->click();
    all->click();
    QCOMPARE(m_dlg->selection().size(), 16);
    QVERIFY(child<QPushButton>(m_dlg.get(), "dwnPshBut")->isEnabled());
    child<QPushButton>(m_dlg.get(), "pagePshBut1")->click();
    QVERIFY(!all->isChecked());
    for (SingleVdItem* tile : m_dlg->shownTiles())
        QVERIFY(!tile->isSel());
    // Ticking page 2's tiles one by one checks the box at the last one.
    const QVector<SingleVdItem*> tiles = m_dlg->shownTiles();
    for (SingleVdItem* tile : tiles) {
        QVERIFY(!all->isChecked());
        tile->findChild<QCheckBox*>(QStringLiteral("chkBut"))->click();
    }
    QVERIFY(all->isChecked());
    tiles.first()->findChild<QCheckBox*>(QStringLiteral("chkBut"))->click();
    QVERIFY(!all->isChecked());
    QCOMPARE(m_dlg->selection().size(), 31);
    // Page 1's tiles were still being built when it was left: built again, they show their ticks.
    child<QPushButton>(m_dlg.get(), "pagePshButFrst")->click();
    QVERIFY(all->isChecked());
    for (SingleVdItem* tile : m_dlg->shownTiles())
        QVERIFY(tile->isSel());
    all->click();
    QCOMPARE(m_dlg->selection().size(), 15);
    // Page 3 builds its tiles one per turn: select all before they are there,
    // leave, come back: every tile shows its tick.
    child<QPushButton>(m_dlg.get(), "pagePshBut2")->click();
    QCOMPARE(m_dlg->currentPage(), 3);
    all->click();
    QCOMPARE(m_dlg->selection().size(), 31);
    child<QPushButton>(m_dlg.get(), "pagePshButFrst")->click();
    child<QPushButton>(m_dlg.get(), "pagePshBut2")->click();
    QVERIFY(all->isChecked());
    for (SingleVdItem* tile : m_dlg->shownTiles())
        QVERIFY(tile->isSel());
    // A new query starts with an empty selection and a new pager.
    child<QPushButton>(m_dlg.get(), "retToSelPshBut")->click();
    QCOMPARE(m_dlg->shownTiles().size(), 0);
    answerQuery(fragments(40));
    queryAndWait(40);
    QCOMPARE(m_dlg->selection().size(), 0);
    QCOMPARE(pager(m_dlg.get()), QStringLiteral("[1] 2 3"));
}

void TstCldDownDialog::sameStartCollapses()
{
    openOn(camera(kPlainCameras[0], 12));
    const qint64 t = at(QStringLiteral("10:01"));
    answerQuery(reply(QJsonArray{fragment(1, t, t + 5000), fragment(2, t, t + 6000)}));
    queryAndWait(2);
    const QVector<SingleVdItem*> tiles = m_dlg->shownTiles();
    QCOMPARE(tiles.size(), 2);
    for (SingleVdItem* tile : tiles)
        tile->findChild<QCheckBox*>(QStringLiteral("chkBut"))->click();
    QCOMPARE(m_dlg->selection().size(), 1);
    QCOMPARE(m_dlg->selection().first().id, qint64(2));
    // Unticking the other one leaves the entry of the last ticked.
    tiles.at(0)->findChild<QCheckBox*>(QStringLiteral("chkBut"))->click();
    QCOMPARE(m_dlg->selection().size(), 1);
    QCOMPARE(m_dlg->selection().first().id, qint64(2));
    tiles.at(1)->findChild<QCheckBox*>(QStringLiteral("chkBut"))->click();
    QVERIFY(m_dlg->selection().isEmpty());
    QVERIFY(!child<QPushButton>(m_dlg.get(), "dwnPshBut")->isEnabled());
    // The current source tab keeps the result; the other one returns to the camera and drops the tiles.
    auto* pages = child<QStackedWidget>(m_dlg.get(), "stackedWidget");
    child<QPushButton>(m_dlg.get(), "selPshBtn")->click();
    QVERIFY(pages->currentWidget() == child<QWidget>(m_dlg.get(), "schRstPage"));
    child<QPushButton>(m_dlg.get(), "localRecordBtn")->click();
    QVERIFY(pages->currentWidget() == child<QWidget>(m_dlg.get(), "singleDevPage"));
    QVERIFY(m_dlg->shownTiles().isEmpty());
}

void TstCldDownDialog::lateAndStaleReplies()
{
    CHttpClient* client = CHttpClient::getInstance();
    QSignalSpy replies(client, &CHttpClient::sigGetVdInf);
    // Late: the user went back before the answer came.
    openOn(camera(kPlainCameras[1], 13));
    answerQuery(fragments(3), 600);
    child<QPushButton>(m_dlg.get(), "sgleSchPshBtn")->click();
    child<QPushButton>(m_dlg.get(), "retToSelPshBut")->click();
    QVERIFY(replies.wait(kWaitMs));
    QVERIFY(child<QStackedWidget>(m_dlg.get(), "stackedWidget")->currentWidget()
            == child<QWidget>(m_dlg.get(), "singleDevPage"));
    QVERIFY(m_dlg->fragments().isEmpty());

    // Stale: a second query while the first is on its way waits for it; the
    // first one's answer is dropped and the second's shown.
    replies.clear();
    answerQuery(fragments(3, 3000), 800);
    answerQuery(fragments(5, 5000));
    child<QPushButton>(m_dlg.get(), "sgleSchPshBtn")->click();
    child<QPushButton>(m_dlg.get(), "retToSelPshBut")->click();
    child<QComboBox>(m_dlg.get(), "stTmMinCombBx")->setCurrentIndex(0);
    queryAndWait(5);
    QCOMPARE(m_dlg->fragments().first().id, qint64(5000));
    QCOMPARE(replies.count(), 2);
    int queries = 0;
    for (const QJsonValue& r : m_service.sim->requests())
        queries += r.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api/lapp/video/by/time");
    QCOMPARE(queries, 3);
}

void TstCldDownDialog::coverRequests()
{
    CAMERA_INFORMATION cam = camera(kEncryptedCamera, 14, -1, kEncryptedCode);
    const QString base = m_service.sim->httpUrl().toString(QUrl::StripTrailingSlash);
    const qint64 t = at(QStringLiteral("10:01"));
    // The storage serves a cover at the address the fragment query handed
    // out: one of the camera's, asked for as the dialog would, behind each path.
    const QUrl handedOut = m_service.sim->recordingCover(QStringLiteral("recall-access"), QLatin1String(kEncryptedCamera));
    QVERIFY(!handedOut.isEmpty());
    const QString query = QLatin1Char('?') + handedOut.query(QUrl::FullyEncoded);
    QVERIFY(m_service.sim->reset());
    struct Case { const char* path; bool shown; };
    const Case cases[] = {{"/pictures/cover", true}, {"/pictures/cover/redirect/3", true},
                          {"/pictures/cover/redirect/4", false}, {"/pictures/cover/offsite", false}};
    QJsonArray data;
    qint64 id = 1;
    for (const Case& c : cases) {
        data.append(fragment(id, t + id * 1000, t + id * 1000 + 31900, base + QLatin1String(c.path) + query));
        ++id;
    }
    openOn(cam);
    answerQuery(reply(data));
    queryAndWait(4);
    const QVector<SingleVdItem*> tiles = m_dlg->shownTiles();
    QCOMPARE(tiles.size(), 4);
    QCOMPARE(tiles.at(0)->findChild<QLabel*>(QStringLiteral("ctnTmLbl"))->text(), QStringLiteral("31\""));
    for (int i = 0; i < 4; ++i) {
        auto* picture = tiles.at(i)->findChild<QLabel*>(QStringLiteral("vdBkImgLbl"));
        if (cases[i].shown)
            QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap(Qt::ReturnByValue).isNull(), kWaitMs);
    }
    // The refused ones: wait until the simulator has seen every request they made.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.sim->requests().size() >= 1 + 1 + 4 + 4 + 1, kWaitMs);
    QTest::qWait(300);
    for (int i = 0; i < 4; ++i)
        if (!cases[i].shown)
            QVERIFY(tiles.at(i)->findChild<QLabel*>(QStringLiteral("vdBkImgLbl"))->pixmap(Qt::ReturnByValue).isNull());
    int plain = 0;
    for (const QJsonValue& v : m_service.sim->requests()) {
        const QJsonObject r = v.toObject();
        const QString path = r.value(QStringLiteral("path")).toString();
        if (!path.startsWith(QLatin1String("/pictures/cover")))
            continue;
        const QUrlQuery q(r.value(QStringLiteral("query")).toString());
        QCOMPARE(q.queryItemValue(QStringLiteral("x")), QStringLiteral("128"));
        const QString host = r.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Host")).toString();
        // The code goes to the first host only: the redirect to another host
        // (plain http away from 127.0.0.1) is not followed at all.
        QVERIFY(!host.startsWith(QLatin1String("localhost")));
        QCOMPARE(q.queryItemValue(QStringLiteral("decodekey")), QString::fromLatin1(kEncryptedCode));
        plain += path == QLatin1String("/pictures/cover");
    }
    // One request per tile that reached the picture (the direct one, and the
    // end of the three redirects); four redirects are one too many.
    QCOMPARE(plain, 2);
    // Neither the code nor the tokens reached the log.
    xlogr_Flush();
    QFile log(QString::fromLocal8Bit(xlogr_CurrentFile()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("RecallView"));
    QVERIFY(!text.contains(kEncryptedCode));
    QVERIFY(!text.contains("recall-access"));
    QVERIFY(!text.contains(QByteArray::fromStdString(encryptCode(kEncryptedCode))));
}

void TstCldDownDialog::namesShownAsWritten_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("one window, query page") << QStringLiteral("1x1");
    QTest::newRow("four windows, camera rows") << QStringLiteral("2x2");
}

// Camera names come from the service: one holding markup (a picture read
// from /dev/zero) is taken for markup by no label or tool tip, so the dialog
// opens at once. The second name is long enough to be cut, with a tool tip.
void TstCldDownDialog::namesShownAsWritten()
{
    QFETCH(QString, layout);
    QMap<int, CAMERA_INFORMATION> cams;
    QMap<int, QString> starts;
    for (int i = 0; i < 2; ++i) {
        const int id = 10 + i;
        cams[id] = camera(kPlainCameras[i], id);
        const QString name = (i == 0 ? QStringLiteral("Cam") : QString(60, QLatin1Char('W'))) + plainnames::markup();
        cams[id].channelName = name.toLocal8Bit().toStdString();
        starts[id] = kDate + QStringLiteral(" 10:00:00");
    }
    QElapsedTimer opening;
    opening.start();
    m_dlg.reset(new CldDownWnd(nullptr));
    m_dlg->setPlyingCamInf(layout, layout == QLatin1String("1x1") ? QMap<int, CAMERA_INFORMATION>{{10, cams[10]}} : cams,
                           starts);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    if (layout == QLatin1String("1x1")) {
        answerQuery(fragments(0));
        child<QPushButton>(m_dlg.get(), "sgleSchPshBtn")->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(plainnames::showsName(m_dlg.get()), kWaitMs);
    // A label that read the picture named in a name would never end.
    QVERIFY2(opening.elapsed() < 5000, qPrintable(QStringLiteral("opened in %1 ms").arg(opening.elapsed())));
    const QStringList rich = plainnames::richNames();
    QVERIFY2(rich.isEmpty(), qPrintable(QStringLiteral("names taken for markup: ") + rich.join(QStringLiteral(", "))));
}

QTEST_MAIN(TstCldDownDialog)
#include "tst_clddown_dialog.moc"
