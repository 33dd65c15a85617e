#pragma once

// What the pushed-alarm card tests share: the program folder and a signed-in
// session on the simulator, the SDK layer loaded and signed in there too, and
// the launcher's push socket open, each alarm it brings set on the card.

#include "appctestsupport.h"
#include "pushedmsgwnd.h"
#include "tavlovistrea.h"
#include "websocketlink.h"

#include <memory>

namespace appc {

// For initTestCase; link is made here and lives with the process.
inline void openCardSession(CloudSimProcess &sim, QObject *context, const std::unique_ptr<CPushedMsgWnd> &card,
                            CWebSocketLink *&link)
{
    QVERIFY2(prepareFolder(sim), qPrintable(sim.errorString()));
    signIn();
    qputenv("VISTREA_SERVER", sim.httpUrl().toString().toUtf8());
    QCOMPARE(LoadVistreaLibrary(QFile::encodeName(tavloBinDir() + "/vistreasdk/libvistrea.so").constData()), 0);
    TavloVistrea *sdk = TavloVistrea::getInstance();
    QVERIFY(sdk->IsReady());
    QCOMPARE(sdk->Init("appkey-20001"), 0);
    sdk->SetAccessToken("acc-a");

    link = new CWebSocketLink;
    QObject::connect(link, &CWebSocketLink::sigGetAlarmMsg, context, [&card](QVariant alarm) {
        if (card && alarm.canConvert<AlarmInfo>())
            card->SetMsgInfo(alarm.value<AlarmInfo>());
    });
    link->ConnectWebSocket();
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.post("/__admin/launcher/push", "{}").json().value("data").toObject().value("open").toInt() > 0, 10000);
}

} // namespace appc
