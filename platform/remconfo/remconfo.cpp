#include "remconfo.h"

#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>

#include <dlfcn.h>

#include <cstdint>

namespace {

bool g_ready = false;

// The SDK its caller uses: the same file, so the same logins.
void* sdkHandle()
{
    Dl_info self {};
    if (!::dladdr(reinterpret_cast<void*>(&RCF_Init), &self) || !self.dli_fname)
        return nullptr;
    const QByteArray path =
        (QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() + QStringLiteral("/../libZqNetSDK.so"))
            .toLocal8Bit();
    return ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

REMCONFO_API int RCF_Init()
{
    g_ready = true;
    return 1;
}

REMCONFO_API int RCF_Cleanup()
{
    g_ready = false;
    return 1;
}

REMCONFO_API int RCF_SetLanguageType(int)
{
    return 1;
}

// A build without this entry point stands for an older library in tests.
#ifndef REMCONFO_WITHOUT_SHOW
REMCONFO_API int RCF_ShowDeviceConfig(int userId, void* param)
{
    if (!g_ready || !param)
        return 0;
    void* sdk = sdkHandle();
    if (!sdk)
        return 0;
    auto getConfig = reinterpret_cast<int (*)(int, uint32_t, int, void*, uint32_t, uint32_t*)>(
        ::dlsym(sdk, "ZQNET_GetDVRConfig"));
    QByteArray buffer(16384, '\0');
    uint32_t length = 0;
    const bool read = getConfig && getConfig(userId, 1000, 1, buffer.data(), uint32_t(buffer.size()), &length);
    ::dlclose(sdk);
    if (!read)
        return 0;
    const QJsonObject settings = QJsonDocument::fromJson(buffer.left(int(length))).object();

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("RemconfoDialog"));
    dialog.setWindowTitle(QStringLiteral("远程配置 - %1").arg(settings.value(QLatin1String("serial")).toString()));
    auto* form = new QFormLayout(&dialog);
    for (auto it = settings.begin(); it != settings.end(); ++it)
        form->addRow(it.key(), new QLabel(it.value().toVariant().toString(), &dialog));
    bool ok = false;
    const int autoClose = qEnvironmentVariableIntValue("REMCONFO_AUTOCLOSE_MS", &ok);
    if (ok && autoClose > 0)
        QTimer::singleShot(autoClose, &dialog, &QDialog::accept);
    dialog.exec();
    return 1;
}
#endif
