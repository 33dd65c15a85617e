/*
 * Answers questions about one camera's video by laying its faults over its JSON data: where a
 * fault is set it wins, otherwise the data or a default decides. Picture sizes build on one
 * another: the native size decides which quality levels are offered, a requested level falls back
 * to an offered one, and that level's cap then shrinks the native size. The device detail is put
 * together from the same answers, so it agrees with them.
 */
#include "cameravideo.h"

#include "simdata.h"

#include <QStringList>

namespace {

// Both tables are indexed by level, 0 to 3, and must stay in step with offersLevel and the loop in
// qualities.
const QSize kLevelCaps[] = {QSize(640, 360), QSize(1280, 720), QSize(1920, 1080), QSize(4096, 4096)};
const char *const kLevelNames[] = {"流畅", "均衡", "高清", "超清"};

// Only shrinks, never enlarges. The smaller ratio wins so that both sides fit: 2048x1536 under
// 640x360 has ratios 0.3125 and 0.234375 and becomes 480x360. Clearing the lowest bit makes an odd
// side even, 361 to 360.
QSize capped(const QSize &size, const QSize &cap)
{
    if (size.width() <= cap.width() && size.height() <= cap.height())
        return size;
    // Keep the shape; even sides for the encoder.
    const double scale = qMin(double(cap.width()) / size.width(), double(cap.height()) / size.height());
    return QSize(int(size.width() * scale) & ~1, int(size.height() * scale) & ~1);
}

} // namespace

CameraVideo::CameraVideo(const QJsonObject &camera, const CameraFault &fault)
    : m_camera(camera)
    , m_fault(fault)
{
}

QString CameraVideo::deviceSerial() const
{
    return m_camera.value(QLatin1String("deviceSerial")).toString();
}

int CameraVideo::channelNo() const
{
    return m_camera.value(QLatin1String("channelNo")).toInt();
}

bool CameraVideo::online() const
{
    // The fault can only take a camera offline; it cannot bring one online whose status is not 1.
    return m_camera.value(QLatin1String("status")).toInt() == 1 && !m_fault.offline;
}

bool CameraVideo::encrypted() const
{
    if (m_fault.encrypted >= 0)
        return m_fault.encrypted == 1;
    return m_camera.value(QLatin1String("isEncrypt")).toInt() == 1;
}

QString CameraVideo::verifyCode() const
{
    if (!m_fault.verifyCode.isEmpty())
        return m_fault.verifyCode;
    return m_camera.value(QLatin1String("ipcValidateCode")).toString();
}

QSize CameraVideo::nativeSize() const
{
    const QStringList parts = m_camera.value(QLatin1String("resolution")).toString().split(QLatin1Char('x'));
    if (parts.size() == 2) {
        const QSize size(parts.at(0).toInt(), parts.at(1).toInt());
        // The limits are those of ClipSpec. Text that is no number gives 0 and so ends at the
        // 640x360 below, as a missing resolution does; 1921x1081 becomes 1920x1080.
        if (size.width() >= 16 && size.height() >= 16 && size.width() <= 4096 && size.height() <= 4096)
            return QSize(size.width() & ~1, size.height() & ~1);
    }
    return QSize(640, 360);
}

bool CameraVideo::offersLevel(int level) const
{
    // Levels 0 and 2 exist for any camera, so a 360-line one offers just these two, with a gap at
    // 1.
    const int lines = nativeSize().height();
    switch (level) {
    case 0:
    case 2:
        return true;
    case 1:
        return lines >= 720;
    case 3:
        return lines >= 1080;
    default:
        return false;
    }
}

QSize CameraVideo::sizeForLevel(int level) const
{
    level = qBound(0, level, 3);
    // Ends at the latest at 0, which is always offered. With 720 lines level 3 falls to 2; with
    // 360 lines level 1 falls to 0.
    while (level > 0 && !offersLevel(level))
        --level;
    return capped(nativeSize(), kLevelCaps[level]);
}

// The fault's unsupportedLevels do not shorten this list.
QJsonArray CameraVideo::qualities() const
{
    QJsonArray list;
    for (int level = 0; level <= 3; ++level) {
        if (!offersLevel(level))
            continue;
        list.append(QJsonObject{{QStringLiteral("videoQualityName"), QString::fromUtf8(kLevelNames[level])},
                                {QStringLiteral("videoLevel"), level},
                                {QStringLiteral("streamType"), level == 0 ? 2 : 1}});
    }
    return list;
}

QJsonObject CameraVideo::detail() const
{
    const QJsonValue talk = m_camera.value(QLatin1String("supportTalk"));
    const QJsonValue ptz = m_camera.value(QLatin1String("supportPtz"));
    // An absent flag means supported, while a present 0 means not. The one value fills all three
    // PTZ fields below.
    const int supportPtz = ptz.isUndefined() ? 1 : ptz.toInt();
    return QJsonObject{
        {QStringLiteral("devSerial"), deviceSerial()},
        {QStringLiteral("channelNo"), channelNo()},
        {QStringLiteral("videoLevel"), m_camera.value(QLatin1String("videoLevel")).toInt(2)},
        {QStringLiteral("type"), 1},
        {QStringLiteral("capability"), QString()},
        {QStringLiteral("isEncrypt"), encrypted() ? 1 : 0},
        {QStringLiteral("support_talk"), talk.isUndefined() ? 1 : talk.toInt()},
        {QStringLiteral("support_ptz"), supportPtz},
        {QStringLiteral("ptz_top_bottom"), supportPtz},
        {QStringLiteral("ptz_left_right"), supportPtz},
        {QStringLiteral("ptz_preset"), 0},
        {QStringLiteral("support_quickplay_way"), m_fault.quickplayWay >= 0 ? m_fault.quickplayWay : 1},
        {QStringLiteral("videoQualityInfos"), qualities()},
    };
}

bool CameraVideo::tokenOfOtherKind(bool trustAccessToken) const
{
    const QJsonValue flag = m_camera.value(QLatin1String("isTrust"));
    // The flag may be a JSON bool or a number; when it is missing, toInt gives 0 and the camera
    // counts as not hosted.
    const bool hosted = flag.isBool() ? flag.toBool() : flag.toInt() != 0;
    return hosted != trustAccessToken;
}

bool CameraVideo::ofCompany(int companyId) const
{
    return SimData::ofCompany(m_camera, companyId);
}

bool CameraVideo::tokenRefused(const QString &accessToken) const
{
    if (!m_fault.tokenExpired)
        return false;
    // With no token named in the fault, every token is refused; otherwise only the one that
    // matches exactly.
    return m_fault.expiredToken.isEmpty() || m_fault.expiredToken == accessToken;
}
