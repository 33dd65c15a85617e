// libFuzzer target: every reply parser of the cloud client on the same input.
// None may crash, hang or read out of bounds, whatever the input.

#include "jasonparse.h"
#include "qjsparse.h"

#include <xlogr.h>

#include <QFont>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <string>

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Has to be set before the application object is made, since that is when Qt picks its
    // platform plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this
    // function.
    static int argc = 1;
    static char name[] = "fuzz_jasonparse";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // kept for the process: fonts need it
    xlogr_SetMinLevel(6);            // the parsers log whole replies
    return 0;
}

// What the parsers return is ignored: a finding is a crash, a hang or a sanitizer report. The
// counters and code strings are shared between calls, so a parser may start with values an earlier
// one left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Both views of the input are needed: parsers given c_str() see it up to its first zero byte,
    // while those given the byte array also get what follows.
    const std::string text(reinterpret_cast<const char *>(data), size); // NUL-terminated copy
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    CJasonParse parser;

    std::vector<CAMERA_INFORMATION> cameras;
    std::vector<ORGA_INFO> orgs;
    std::vector<DEVICE_INFO> devices;
    int total = 0;
    int page = 0;
    int pageSize = 0;
    std::string code;
    std::string msg;
    parser.ParseCamera(text.c_str(), cameras, &total, &page, code, msg);
    parser.ParseSearchOrg(text.c_str(), orgs, &total, &page, code, msg);
    parser.ParseDevice(text.c_str(), devices, &total, &page, code);
    CAMERA_INFORMATION camera;
    parser.ParseCameraInfo(text.c_str(), &camera);

    QVector<ORGA_INFO> orgz;
    QVector<GROUP_INFO> groups;
    QString qcode;
    parser.ParseOrgaz(bytes, &orgz, &qcode);
    parser.ParseGrp(bytes, &groups, &qcode, &total, &page, &pageSize);

    std::vector<recordfile_result_t> segments;
    QString timeLine;
    CJasonParse::ParseGetRecordFileInfo(text.c_str(), segments, timeLine, "2023-08-15");
    TimeStrToDaySecs(text);
    DEVICE_DETAIL_INFO detail;
    CJasonParse::ParseDevDetailInfo(text.c_str(), &detail);

    std::string token, refresh, access, trust;
    parser.ParseRefreshTokenResponse(text, token, refresh, access, trust, code);
    std::map<int, MENU_PERMISSION> permissions;
    parser.ParsePermission(text, &permissions);
    QString shortPath;
    QString fullPath;
    parser.ParseCamOrgList(text, QFont(), &shortPath, &fullPath);
    int codeNumber = 0;
    QString message;
    parser.ParseCodeMsg(text.c_str(), &codeNumber, &message);
    parser.ParseChanelName(bytes);
    parser.ParseResultCode(bytes, QString(), &message);
    int count = 0;
    parser.ParseCustomScreenNum(bytes, &count);

    QVector<GROUP_INFO> camGroups;
    // fromUtf8() replaces invalid sequences, so this parser sees them as replacement characters
    // and not as raw bytes.
    QJsParse::GetInstance()->parseCamGrpLstInf(QString::fromUtf8(bytes), camGroups, message, qcode);
    return 0;
}
