/*
 * Fetches a device's settings as JSON from the SDK library already loaded in the process and lists
 * them as selectable text in a modal dialog. RCF_Init must come first, since showing is refused
 * until it has set the shared flag. Showing then finds the SDK, reads the settings into a buffer,
 * lets the SDK go, and builds one row per setting: known keys first, the rest after them.
 */
#include "remconfo.h"

#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTimer>

#include <dlfcn.h>

#include <cstdint>

namespace {

// A flag, not a count: one RCF_Cleanup undoes any number of RCF_Init calls.
bool g_ready = false;

// The device's settings in the order shown, with their labels; others follow
// under their own names.
const struct
{
    const char* key;
    const char* label;
} kFields[] = {
    {"serial", "序列号"},         {"channelName", "通道名称"},  {"model", "型号"},
    {"firmware", "固件版本"},     {"mac", "MAC地址"},           {"dhcp", "DHCP"},
    {"ip", "IPv4地址"},           {"mask", "子网掩码"},         {"gateway", "默认网关"},
    {"ipv6", "IPv6地址"},         {"ipv6Prefix", "IPv6前缀长度"}, {"ipv6Gateway", "IPv6默认网关"},
    {"httpPort", "HTTP端口"},     {"port", "服务端口"},         {"road", "连接方式"},
    {"supportExtShort", "扩展能力"},
};

QString shownValue(const QString& key, const QJsonValue& value)
{
    // Going through QVariant accepts 1, "1" and true alike as on.
    if (key == QLatin1String("dhcp"))
        return value.toVariant().toInt() != 0 ? QStringLiteral("开启") : QStringLiteral("关闭");
    if (key == QLatin1String("road")) {
        const QString road = value.toString();
        if (road == QLatin1String("cloud"))
            return QStringLiteral("云端");
        if (road == QLatin1String("local") || road == QLatin1String("lan"))
            return QStringLiteral("局域网");
    }
    // Numbers become their digits; an unknown road keeps its own text, and a nested object or
    // array gives an empty one.
    return value.toVariant().toString();
}

// The SDK its caller uses: the same file, so the same logins.
void* sdkHandle()
{
    // The address of a function in this library tells which file it was loaded from, so the SDK is
    // found whatever the working directory.
    Dl_info self {};
    if (!::dladdr(reinterpret_cast<void*>(&RCF_Init), &self) || !self.dli_fname)
        return nullptr;
    const QByteArray path =
        (QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() + QStringLiteral("/../libZqNetSDK.so"))
            .toLocal8Bit();
    // For a file already loaded, dlopen returns the existing instance and counts one more
    // reference, even when the path is spelled with "..". The caller must give that reference back
    // with dlclose.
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
    // param is only checked for null; its contents are not read.
    if (!g_ready || !param)
        return 0;
    void* sdk = sdkHandle();
    if (!sdk)
        return 0;
    auto getConfig = reinterpret_cast<int (*)(int, uint32_t, int, void*, uint32_t, uint32_t*)>(
        ::dlsym(sdk, "ZQNET_GetDVRConfig"));
    QByteArray buffer(16384, '\0');
    uint32_t length = 0;
    // A missing entry point counts as a failed read, so the handle is closed in one place for both
    // outcomes.
    const bool read = getConfig && getConfig(userId, 1000, 1, buffer.data(), uint32_t(buffer.size()), &length);
    ::dlclose(sdk);
    if (!read)
        return 0;
    // Only the length the SDK reported is parsed, not the zeros after it. Text that is not a JSON
    // object gives no settings, and the dialog then opens without rows.
    const QJsonObject settings = QJsonDocument::fromJson(buffer.left(int(length))).object();

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("RemconfoDialog"));
    dialog.setWindowTitle(QStringLiteral("远程配置 - %1").arg(settings.value(QLatin1String("serial")).toString()));
    // The rows scroll inside the window, which keeps to the screen.
    auto* outer = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* rows = new QWidget(scroll);
    auto* form = new QFormLayout(rows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto addRow = [&](const QString& label, const QString& key) {
        auto* value = new QLabel(shownValue(key, settings.value(key)), rows);
        // The key as object name lets a value's label be looked up in the dialog.
        value->setObjectName(key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        form->addRow(label, value);
    };
    QStringList shown;
    for (const auto& field : kFields) {
        const QString key = QLatin1String(field.key);
        if (settings.contains(key)) {
            addRow(QString::fromUtf8(field.label), key);
            shown << key;
        }
    }
    // What the table did not cover, in QJsonObject's key order, so no setting the device sends is
    // left out.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        if (!shown.contains(it.key()))
            addRow(it.key(), it.key());
    scroll->setWidget(rows);
    // Room for the vertical scroll bar is added up front: with the horizontal one off, a bar
    // taking width from the rows could not be made up for by scrolling.
    const QSize wanted = rows->sizeHint() + QSize(scroll->verticalScrollBar()->sizeHint().width(), 0)
        + QSize(outer->contentsMargins().left() + outer->contentsMargins().right(),
                outer->contentsMargins().top() + outer->contentsMargins().bottom());
    const QRect room = dialog.screen() ? dialog.screen()->availableGeometry() : QRect(0, 0, 1366, 768);
    // The screen's limit wins over the minimum of 360: a 1366x768 area allows at most 1229x614,
    // and one 390 wide allows 351.
    dialog.resize(qMin(qMax(wanted.width(), 360), room.width() * 9 / 10), qMin(wanted.height(), room.height() * 8 / 10));
    bool ok = false;
    const int autoClose = qEnvironmentVariableIntValue("REMCONFO_AUTOCLOSE_MS", &ok);
    // Unset, non-numeric, zero or negative values leave the window open until the user closes it.
    if (ok && autoClose > 0)
        QTimer::singleShot(autoClose, &dialog, &QDialog::accept);
    dialog.exec();
    return 1;
}
#endif
