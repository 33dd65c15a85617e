// The demo companies' web applications (the workbench's tiles of type 2):
// the simulator serves each one's page, headed with the tile's name, so that
// opening a tile never reaches beyond the simulator or shows a browser's
// error page.

#include "cloudsimprocess.h"
#include "testpaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

// Reads the launcher data from the source tree, turns each matching tile into a test row, then
// requests that row's route from a running simulator. One process, started in initTestCase, serves
// all the rows; if it fails to start, Qt Test runs none of them.
class TestSimWebApps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWebTileIsServed_data();
    void everyWebTileIsServed();

private:
    CloudSimProcess m_sim;
};

void TestSimWebApps::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
}

void TestSimWebApps::everyWebTileIsServed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("route");
    QFile file(tavloSourceDir() + "/tools/cloudsim/data/launcher.json");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QJsonValue data = QJsonDocument::fromJson(file.readAll()).object();
    int found = 0;
    // Held in a std::function so that the lambda can call itself by reference; tiles are found at
    // whatever depth they are nested.
    std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &v) {
        if (v.isArray()) {
            for (const QJsonValue &e : v.toArray())
                walk(e);
            return;
        }
        if (!v.isObject())
            return;
        const QJsonObject o = v.toObject();
        if (o.contains("routeUrl") && o.value("appType").toInt() == 2) {
            ++found;
            // The appId in the row's label tells apart tiles that share a name.
            QTest::newRow(qPrintable(QString("%1 %2").arg(o.value("appId").toInt()).arg(o.value("appName").toString())))
                << o.value("appName").toString() << o.value("routeUrl").toString();
        }
        // A matched tile is searched too, so tiles nested inside it also get rows.
        for (const QJsonValue &e : o)
            walk(e);
    };
    walk(data);
    // Unparsable JSON yields an empty object and found stays 0, so this fails instead of passing
    // with no rows.
    QVERIFY(found >= 4);
}

void TestSimWebApps::everyWebTileIsServed()
{
    QFETCH(QString, name);
    QFETCH(QString, route);
    QVERIFY2(route.startsWith('/'), qPrintable(route + " is not an address of the simulator"));
    const CloudSimProcess::Reply reply = m_sim.get(route);
    QCOMPARE(reply.status, 200);
    // Status 200 alone would not show that the page belongs to this tile.
    QVERIFY2(QString::fromUtf8(reply.body).contains("<h2>" + name + "</h2>"), reply.body.constData());
}

QTEST_GUILESS_MAIN(TestSimWebApps)
#include "tst_simwebapps.moc"
