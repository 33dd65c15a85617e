// The remote-configuration binding with a library that lacks RCF_ShowDeviceConfig.
#include "remconfodso.h"

#include <QTest>

class TestLanRemconfo : public QObject
{
    Q_OBJECT
private slots:
    void missingShowOpensNothing()
    {
        CRemconfoDso* rcf = CRemconfoDso::getInstance();
        QVERIFY(rcf->LoadRemConfigLib()); // a missing name does not fail the load
        bool loading = true;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!rcf->Remconfo(3, "pw", &loading, true));
        QVERIFY(timer.elapsed() >= 1900); // the pause ran
        QVERIFY(loading);                 // the card's time-out takes over
        QVERIFY(!rcf->IsBusy());
    }
};

QTEST_MAIN(TestLanRemconfo)
#include "tst_lan_remconfo.moc"
