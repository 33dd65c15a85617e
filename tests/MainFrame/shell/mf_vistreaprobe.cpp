// Binds the SDK the way the launcher does and prints what the binding's
// methods return, as one JSON line:
//   mf_vistreaprobe all                    every method with harmless arguments
//   mf_vistreaprobe sdk <appKey> <accessToken> <picUrl> <serial>
//                                          Init, SetAccessToken, DecryptPicture (keys of 31 and 32 characters)
#include "tavlovistrea.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <string>

// The exit code is 0 whatever the SDK answers, so a caller has to judge by the printed JSON. With
// no arguments, an unknown mode, or "sdk" with fewer than four values after it, that line holds
// "ready" alone.
int main(int argc, char **argv)
{
    // Takes argc by reference and may remove options Qt itself knows, so the argv positions used
    // below count what is left.
    QCoreApplication app(argc, argv);
    TavloVistrea *sdk = TavloVistrea::GetInstance();
    // Read before Init is called in either mode: it tells the state of the binding, not of a
    // session.
    QJsonObject out{{"ready", sdk->IsReady()}};
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "all") {
        const char *s = "session-1";
        const char *d = "F31640037";
        const char *t1 = "2024-01-01 00:00:00";
        const char *t2 = "2024-01-01 01:00:00";
        char dummy[4] = {0};
        // buf and len are shared by the calls that hand data back; what they receive is not
        // printed, only the return values.
        char *buf = nullptr;
        int len = 0;
        VISTREA_OSD_TIME osd{};
        // A braced list is evaluated left to right, so Init runs first and FiniLib last. The
        // object sorts its keys, so the printed order is not the call order. Keys must differ or
        // one result would replace another, hence the two StartSearch names for last arguments 1
        // and 3.
        QJsonObject ints{
            {"Init", sdk->Init("appkey")},
            {"SetAccessToken", sdk->SetAccessToken("at")},
            {"DecryptPicture", sdk->DecryptPicture("at", "http://127.0.0.1:9/p.jpg", d, "code", &buf, &len)},
            {"GetLastErrorCode", sdk->GetLastErrorCode()},
            {"Data_Free", sdk->Data_Free(dummy)},
            {"FreeSession", sdk->FreeSession(s)},
            {"SetDataCallBack", sdk->SetDataCallBack(s, nullptr, nullptr)},
            {"TavloVideoClient_StartRealPlayEx", sdk->TavloVideoClient_StartRealPlayEx(s, 0, d, 1, "code")},
            {"stopRealPlayEx", sdk->stopRealPlayEx(s)},
            {"StopRealPlay", sdk->StopRealPlay(s, 1)},
            {"PlayBackResume", sdk->PlayBackResume(s)},
            {"PlayBackPause", sdk->PlayBackPause(s)},
            {"StopPlayBackEx", sdk->StopPlayBackEx(s)},
            {"GetOSDTime", sdk->GetOSDTime(s, &osd)},
            {"Data_GetDeviceInfo", sdk->Data_GetDeviceInfo(d, 1, &buf, &len)},
            {"Data_SetAlarmRead", sdk->Data_SetAlarmRead("1", d)},
            {"OpenSound", sdk->OpenSound(s)},
            {"CloseSound", sdk->CloseSound(s)},
            {"GetVolume", sdk->GetVolume(s)},
            {"SetVolume", sdk->SetVolume(s, 50)},
            {"StartVoiceTalk", sdk->StartVoiceTalk(s, d, 1, true)},
            {"StopVoiceTalk", sdk->StopVoiceTalk(s)},
            {"Data_GetDevDetailInfo", sdk->Data_GetDevDetailInfo(d, 1, 1, &buf, &len)},
            {"SetVideoLevel", sdk->SetVideoLevel(d, 1, 2)},
            {"PTZCtrlEx", sdk->PTZCtrlEx(s, d, 1, PTZ_UP, PTZ_ACTION_START, 4)},
            {"StartSearch device", sdk->StartSearch(s, d, 1, t1, t2, 1)},
            {"StartSearch plain", sdk->StartSearch(s, d, 1, t1, t2, 3)},
            {"StartPlayBackEx", sdk->StartPlayBackEx(s, 0, d, 1, "code", t1, t2)},
            {"StartDownloadCloudFile", sdk->StartDownloadCloudFile(s, d, 1, "code", t1, t2)},
            {"StartDownloadEx", sdk->StartDownloadEx(s, d, 1, "code", t1, t2)},
            {"StopDownloadCloudFile", sdk->StopDownloadCloudFile(s)},
            {"StopDownloadEx", sdk->StopDownloadEx(s)},
            {"SetPlayBackScale", sdk->SetPlayBackScale(s, 1, nullptr, 0)},
            {"FiniLib", sdk->FiniLib()},
        };
        out.insert("ints", ints);
        // These three run after FiniLib, as the list above is already complete. Their texts are
        // joined without a separator, so the output does not tell which call gave which part.
        out.insert("texts", QString::fromStdString(sdk->GetLastErrorDesc() + sdk->Mid_Login(&buf, &len)
                                                   + sdk->AllocSession(nullptr, nullptr)));
    } else if (mode == "sdk" && argc >= 6) {
        char *buf = nullptr;
        int len = 0;
        out.insert("Init", sdk->Init(argv[2]));
        out.insert("SetAccessToken", sdk->SetAccessToken(argv[3]));
        // Count first, then character: 31 times 'k', which c_str() passes as 32 bytes with the
        // closing zero; the next key takes 33.
        const std::string key31(31, 'k');
        const std::string key32(32, 'k');
        out.insert("Decrypt31", sdk->DecryptPicture(argv[3], argv[4], argv[5], key31.c_str(), &buf, &len));
        // Belongs to the 31-character key: it must be stored before the second DecryptPicture gets
        // the same len.
        out.insert("length", len);
        if (buf)
            sdk->Data_Free(buf);
        out.insert("Decrypt32", sdk->DecryptPicture(argv[3], argv[4], argv[5], key32.c_str(), &buf, &len));
        out.insert("FiniLib", sdk->FiniLib());
    }
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
