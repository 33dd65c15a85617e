#pragma once

// Request kinds, Config.ini keys and texts of the launcher shell.

namespace shell {

// Config.ini (beside the program), group "Login".
constexpr char kCfgServUrl[] = "Login/ServUrl";
constexpr char kCfgDcLogUrl[] = "Login/DcLogUrl";
constexpr char kCfgOpenAuthUrl[] = "Login/OpenAuthUrl";
// Base of the push and QR sign-in web sockets; without it "wss://" and the host of ServUrl.
constexpr char kCfgWsUrl[] = "Login/WsUrl";

// The open-auth sign-in form's fixed values, group "OpenAuth": client ids,
// the application id sent as "from", the marker of a test environment in
// ServUrl and the sign-in address used there.
constexpr char kCfgClientId[] = "OpenAuth/ClientId";
constexpr char kCfgTestClientId[] = "OpenAuth/TestClientId";
constexpr char kCfgFrom[] = "OpenAuth/From";
constexpr char kCfgTestMarker[] = "OpenAuth/TestMarker";
constexpr char kCfgTestOpenAuthUrl[] = "OpenAuth/TestUrl";
constexpr char kDefaultClientId[] = "a9e4b71d0c3f58e26d7b94c1e0f8326d";
constexpr char kDefaultTestClientId[] = "f31c08de95b4a7e6c20d1f9b84e57a3c";
constexpr char kDefaultFrom[] = "d5093627105839264051";
constexpr char kDefaultTestMarker[] = "pqumbrix7";
constexpr char kDefaultTestOpenAuthUrl[] = "https://openauth-test.qvtavlo.cloud";

// Defaults when Config.ini does not name the service's hosts.
constexpr char kDefaultServUrl[] = "https://api.qvtavlo.cloud";
constexpr char kDefaultDcLogUrl[] = "https://dclog.qvtavlo.cloud";

// Request kinds: the text a request carries and the key of its time-out.
constexpr char kRefreshToken[] = "RefreshToken";
constexpr char kGetWebConfig[] = "GetWebConfig";
constexpr char kGetQRCode[] = "GetQRCode";
constexpr char kGetUserInfo[] = "GetUserInfo";
constexpr char kGetCorpList[] = "GetCorpList";
constexpr char kGetAppList[] = "GetAppList";
constexpr char kGetPicContent[] = "GetPicContent";
constexpr char kChangedCorp[] = "ChangedCorp";
constexpr char kGetVer[] = "GetVer";
constexpr char kGetPushUrl[] = "GetPushUrl";
constexpr char kGetMonitorPermittion[] = "GetMonitorPermittion";
constexpr char kDcLogPost[] = "DcLogPost";
constexpr char kChkCountOwner[] = "ChkCountOwner";
constexpr char kOpenCountChk[] = "OpenCountChk";
constexpr char kCountOpenChk[] = "CountOpenChk";
constexpr char kOpenAuthLogin[] = "OpenAuthLogin";
constexpr char kGetOpenAuthCaptcha[] = "GetOpenAuthCaptcha";
constexpr char kGetSaasToken[] = "GetSaasToken";
constexpr char kGetSignSms[] = "GetSignSms";
constexpr char kSignAdd[] = "SignAdd";
constexpr char kGetResetPaswdSms[] = "GetResetPaswdSms";
constexpr char kResetPaswdChkSms[] = "ResetPaswdChkSms";
constexpr char kResetPaswdSubmit[] = "ResetPaswdSubmit";
constexpr char kGetAuthCode[] = "GetAuthCode";
constexpr char kGetTrustToken[] = "GetTrustToken";
constexpr char kGetBannerList[] = "GetBannerList";

// Result texts of failed requests.
constexpr char kTimeoutText[] = "timerout error";
constexpr char kServiceErrorText[] = "服务异常";
constexpr char kNetworkErrorText[] = "网络异常";
constexpr char kLoginTimeoutText[] = "登录超时";
constexpr char kVerTimeoutText[] = "error: get MainFrame Ver Timeout";
constexpr char kEmptyVerText[] = "strCurVer is empty";
constexpr char kUpgradeText[] = "账户体系已全面升级，请先前往澜昕汇景app完成账户升级";

// Usage-statistics record types.
constexpr char kDcBtnClick[] = "saas_pcclient_btnclick";
constexpr char kDcPageFlow[] = "saas_pcclient_pagflow";
constexpr char kDcLocalInfo[] = "saas_pcclient_localinfo";
constexpr char kDcDmpInfo[] = "saas_pcclient_dmpInfo";

// Push web socket.
constexpr int kPushAlarmType = 10005;
constexpr int kPushTokenType = 20002;

} // namespace shell

namespace shell {
// Where the streaming program is installed (Config.ini); default below the program folder.
constexpr char kCfgBrightcastPath[] = "Apps/BrightcastPath";
} // namespace shell
