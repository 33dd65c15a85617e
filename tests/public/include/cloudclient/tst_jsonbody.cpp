/*
 * Builds request bodies with CJsonBody and compares its two output forms byte for byte. The
 * indented form is held to what QJsonDocument writes for a QJsonObject filled alongside it, the
 * compact form to texts spelled out in the tests.
 */
#include "jsonbody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestJsonBody : public QObject
{
    Q_OBJECT
private slots:
    void indentedMatchesQtsWriter();
    void indentedKeepsSixtyFourBits();
    void compactForm();
};

void TestJsonBody::indentedMatchesQtsWriter()
{
    QString every;
    // Starts at 1, leaving NUL out. The range takes in the control characters, the quote and the
    // backslash, which both writers must escape alike.
    for (ushort c = 1; c < 0x80; ++c)
        every += QChar(c);
    every += QStringLiteral("中文😀\u00e9\u2028");

    CJsonBody body;
    QJsonObject qt;
    body.addText("text", every);
    qt.insert(QStringLiteral("text"), every);
    // QJsonObject writes its keys sorted, so equal bytes need alpha to come out ahead of zeta
    // although it is added later.
    body.addInt("zeta", -12);
    qt.insert(QStringLiteral("zeta"), -12);
    body.addInt("alpha", 4);
    qt.insert(QStringLiteral("alpha"), 4);
    body.addIntArray("ids", {3, 1, 2});
    qt.insert(QStringLiteral("ids"), QJsonArray{3, 1, 2});
    body.addTextArray("empty", {});
    qt.insert(QStringLiteral("empty"), QJsonArray());
    CJsonBody inner;
    inner.addText("deviceSerial", QStringLiteral("F1"));
    inner.addInt("channelNo", 2);
    body.addObjectArray("device", {inner, CJsonBody()});
    qt.insert(QStringLiteral("device"), QJsonArray{QJsonObject{{QStringLiteral("deviceSerial"), QStringLiteral("F1")},
                                                               {QStringLiteral("channelNo"), 2}},
                                                   QJsonObject()});
    QCOMPARE(body.indented(), QJsonDocument(qt).toJson(QJsonDocument::Indented));
    QCOMPARE(CJsonBody().indented(), QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented));
}

void TestJsonBody::indentedKeepsSixtyFourBits()
{
    CJsonBody body;
    body.addInt("id", 9007199254740993LL); // 2^53 + 1: a double cannot hold it
    QCOMPARE(body.indented(), QByteArray("{\n    \"id\": 9007199254740993\n}\n"));
    QCOMPARE(body.compact(), QByteArray("{\"id\":9007199254740993}"));
}

void TestJsonBody::compactForm()
{
    CJsonBody body;
    body.addInt("pageSize", 20);
    body.addText("name", QStringLiteral("研发\t\"x\""));
    body.addInt("clientType", 4);
    body.addTextArray("deviceSerials", {"A1", "B2"});
    // Members are sorted here too: pageSize goes in first and comes out last. Characters beyond
    // ASCII become escapes in lower-case hex, whereas the indented form must match Qt's plain
    // UTF-8.
    QCOMPARE(body.compact(),
             QByteArray("{\"clientType\":4,\"deviceSerials\":[\"A1\",\"B2\"],"
                        "\"name\":\"\\u7814\\u53d1\\t\\\"x\\\"\",\"pageSize\":20}"));
}

QTEST_GUILESS_MAIN(TestJsonBody)
#include "tst_jsonbody.moc"
