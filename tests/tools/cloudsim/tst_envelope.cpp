/*
 * Checks how the envelope functions wrap replies as JSON, cut a list into pages and read request
 * bodies. Replies are built, written into an httplib::Response and parsed back, so the tests judge
 * the bytes a client would get. No server runs, and each test makes its own request or response.
 */
#include "envelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <httplib.h>

class TestEnvelope : public QObject
{
    Q_OBJECT
private slots:
    void writesThePlatformEnvelope();
    void slicesPages_data();
    void slicesPages();
    void readsRequestObjects();
};

void TestEnvelope::writesThePlatformEnvelope()
{
    httplib::Response res;
    envelope::reply(res, envelope::okPage(QJsonArray{1, 2}, envelope::pageObject(12, 2, 10)));
    QCOMPARE(res.status, 200);
    QVERIFY(QByteArray::fromStdString(res.get_header_value("Content-Type")).startsWith("application/json"));
    QVERIFY(!QByteArray::fromStdString(res.body).contains('\n'));
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(res.body)).object();
    QVERIFY(body.value("code").isString()); // text, never a number
    QCOMPARE(body.value("code").toString(), QStringLiteral("200"));
    QCOMPARE(body.value("msg").toString(), QStringLiteral("操作成功"));
    QCOMPARE(body.value("data").toArray(), (QJsonArray{1, 2}));
    QCOMPARE(body.value("page").toObject(), (QJsonObject{{"total", 12}, {"page", 2}, {"size", 10}}));

    // Reuses the response on purpose: the second reply has to replace the first one's status and
    // body. The HTTP status 401 is passed apart from the envelope's own code "10002".
    envelope::reply(res, envelope::error("10002", "令牌失效"), 401);
    QCOMPARE(res.status, 401);
    const QJsonObject failed = QJsonDocument::fromJson(QByteArray::fromStdString(res.body)).object();
    QCOMPARE(failed.value("code").toString(), QStringLiteral("10002"));
    QCOMPARE(failed.value("msg").toString(), QStringLiteral("令牌失效"));
    QVERIFY(failed.contains("data") && failed.value("data").isNull());
    QVERIFY(!failed.contains("page"));
}

void TestEnvelope::slicesPages_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pageCount");

    QTest::newRow("first page") << 25 << 1 << 10 << 0 << 10 << 3;
    // Page 3 starts at (3 - 1) * 10 = 20, which leaves 25 - 20 = 5 items; 25 / 10 rounds up to 3
    // pages.
    QTest::newRow("last, partial page") << 25 << 3 << 10 << 20 << 5 << 3;
    QTest::newRow("exactly full") << 20 << 2 << 10 << 10 << 10 << 2;
    // An empty slice reports offset 0, not the computed 30.
    QTest::newRow("past the end") << 25 << 4 << 10 << 0 << 0 << 3;
    QTest::newRow("empty list") << 0 << 1 << 10 << 0 << 0 << 0;
    QTest::newRow("page 0") << 25 << 0 << 10 << 0 << 0 << 3;
    QTest::newRow("page size 0") << 25 << 1 << 0 << 0 << 0 << 0;
    // (2147483647 - 1) * 1000 does not fit a 32-bit int, yet the slice must come out empty.
    QTest::newRow("huge page number") << 25 << 2147483647 << 1000 << 0 << 0 << 1;
}

void TestEnvelope::slicesPages()
{
    QFETCH(int, total);
    QFETCH(int, pageNo);
    QFETCH(int, pageSize);
    const envelope::PageSlice slice = envelope::slicePage(total, pageNo, pageSize);
    QTEST(slice.offset, "offset");
    QTEST(slice.count, "count");
    QTEST(slice.pageCount, "pageCount");
    QCOMPARE(slice.total, total);
}

void TestEnvelope::readsRequestObjects()
{
    httplib::Request req;
    QJsonObject json;
    req.body = R"({"pageNo":1,"name":"研发"})";
    QVERIFY(envelope::readObject(req, &json));
    QCOMPARE(json.value("name").toString(), QStringLiteral("研发"));
    // At the first body json still holds the object read above, so its being empty afterwards
    // shows that a failed read clears it. A valid array is refused too, as only an object will do.
    for (const char *body : {"", "[1,2]", "{\"pageNo\":", "pageNo=1"}) {
        req.body = body;
        QVERIFY2(!envelope::readObject(req, &json), body);
        QVERIFY(json.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestEnvelope)
#include "tst_envelope.moc"
