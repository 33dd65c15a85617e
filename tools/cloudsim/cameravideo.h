#pragma once

#include "camerafaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

// What the video service knows of one camera channel: its record in the demo
// data with the faults a test switched on. A value; build one per request.
//
// Stream qualities (video levels): 0 "流畅" at most 640x360, 1 "均衡" at most
// 1280x720 (cameras of 720 lines and more), 2 "高清" at most 1920x1080 (all),
// 3 "超清" the camera's own size (cameras of 1080 lines and more). A level a
// camera does not offer streams at the next lower one it offers.
class CameraVideo
{
public:
    CameraVideo(const QJsonObject &camera, const CameraFault &fault);

    bool exists() const { return !m_camera.isEmpty(); }
    QString deviceSerial() const;
    int channelNo() const;
    bool online() const;
    bool encrypted() const;
    QString verifyCode() const;
    const CameraFault &fault() const { return m_fault; }
    const QJsonObject &record() const { return m_camera; }

    // The camera's own picture size ("resolution" of the data; 640x360 when missing).
    QSize nativeSize() const;
    QSize sizeForLevel(int level) const;
    bool offersLevel(int level) const;
    // [{"videoQualityName", "videoLevel", "streamType"}], lowest level first.
    QJsonArray qualities() const;
    // The device detail text of the SDK (keys as the SDK's header lists them).
    QJsonObject detail() const;

    // Whether a request with this access token is turned away (310002).
    bool tokenRefused(const QString &accessToken) const;
    // Whether a token of this kind is of the other kind than the camera
    // takes: a hosted camera (isTrust) is reached with the trust access token
    // only, any other camera with the ordinary access token only (also 310002).
    bool tokenOfOtherKind(bool trustAccessToken) const;
    // Whether the camera belongs to the company.
    bool ofCompany(int companyId) const;

private:
    QJsonObject m_camera;
    CameraFault m_fault;
};
