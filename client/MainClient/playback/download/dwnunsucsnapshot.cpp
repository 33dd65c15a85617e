/*
 * Turns the queue's records into the XML bytes of the unfinished-downloads file. The work goes
 * down in three steps: document makes the root and an element per group, writeGroup adds the
 * camera and the recordings, and writeRecording fills in one recording. Building is not free of
 * side effects, since covers missing on disk are saved as their recordings are reached. The code
 * reads the records alone and touches no widget or pixmap, which is what lets it run away from the
 * GUI thread.
 */
#include "dwnunsucsnapshot.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>

namespace {

// Decodes the camera's byte strings with the system's local 8-bit encoding, the same way
// SingleDevItem reads a channel name. Decoding them as UTF-8 here would garble names on a system
// whose local encoding differs.
QString bytesText(const std::string& s)
{
    return QString::fromLocal8Bit(s.c_str(), int(s.size()));
}

} // namespace

// Groups are written in the order they stand in the list, without sorting; an empty list still
// gives a valid document with a bare root element.
QByteArray DwnUnsucSnapshot::document() const
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("down_unsuc"));
    for (const Group& g : groups) {
        QDomElement grp = doc.createElement(QStringLiteral("down_one_grp"));
        // The index is set here because writeGroup leaves it out; a caller that uses writeGroup
        // directly has to set it on the element itself if it wants one.
        grp.setAttribute(QStringLiteral("down_grp_idx"), g.index);
        writeGroup(g, grp, doc);
        root.appendChild(grp);
    }
    doc.appendChild(root);
    // The result is indented by 4 spaces a level and encoded as UTF-8, matching the declaration
    // put in first.
    return doc.toByteArray(4);
}

// The elements made here come from doc, so it should be the document grpElem was created in. The
// camera goes in ahead of the recordings, which follow in list order. Attribute names are the
// file's format: renaming one makes files already on disk unreadable for that value.
void DwnUnsucSnapshot::writeGroup(const Group& grp, QDomElement& grpElem, QDomDocument& doc)
{
    grpElem.setAttribute(QStringLiteral("down_grp_crt"), grp.crtTm);
    grpElem.setAttribute(QStringLiteral("down_grp_srchstt"), grp.srchStt);
    grpElem.setAttribute(QStringLiteral("down_grp_srchedt"), grp.srchEnd);
    grpElem.setAttribute(QStringLiteral("down_grp_recdtype"), grp.recdType);

    const CAMERA_INFORMATION& c = grp.camera;
    QDomElement cam = doc.createElement(QStringLiteral("down_cam_inf"));
    cam.setAttribute(QStringLiteral("down_cam_chnlno"), c.channelNo);
    cam.setAttribute(QStringLiteral("down_cam_defence"), c.defence);
    cam.setAttribute(QStringLiteral("down_cam_dvcdevid"), c.dvcDeviceId);
    cam.setAttribute(QStringLiteral("down_cam_status"), c.status);
    cam.setAttribute(QStringLiteral("down_cam_vidlvl"), c.videoLevel);
    // Flags are stored as the numbers 1 and 0, not as words.
    cam.setAttribute(QStringLiteral("down_cam_isencrpt"), c.isEncrypt ? 1 : 0);
    cam.setAttribute(QStringLiteral("down_cam_orgid"), c.orgId);
    cam.setAttribute(QStringLiteral("down_cam_isnvr"), c.isNvr);
    cam.setAttribute(QStringLiteral("down_cam_cldstt"), c.cloudStatus);
    // Whole digits: a time in ms would lose hours in six significant digits.
    cam.setAttribute(QStringLiteral("down_cam_exptm"), QString::number(c.expireTime, 'g', 17));
    cam.setAttribute(QStringLiteral("down_cam_chnlid"), c.id);
    cam.setAttribute(QStringLiteral("down_cam_trust"), c.isTrust ? 1 : 0);
    cam.setAttribute(QStringLiteral("down_cam_picurl"), bytesText(c.picUrl));
    cam.setAttribute(QStringLiteral("down_cam_chnlnm"), bytesText(c.channelName));
    cam.setAttribute(QStringLiteral("down_cam_devserial"), bytesText(c.deviceSerial));
    cam.setAttribute(QStringLiteral("down_cam_ipcserial"), bytesText(c.ipcSerial));
    cam.setAttribute(QStringLiteral("down_cam_model"), bytesText(c.model));
    cam.setAttribute(QStringLiteral("down_cam_orgnm"), bytesText(c.orgName));
    // The camera's verification code is not kept on disk: it comes with the
    // camera list after sign-in (DownVdLst::takeCameraCode).
    cam.setAttribute(QStringLiteral("down_cam_curpage"), c.strPageTag);
    cam.setAttribute(QStringLiteral("down_cam_org"), c.strOrgPath);
    cam.setAttribute(QStringLiteral("down_cam_allorglst"), c.strFullOrgPath);
    // Only the path of the camera's cover is stored; unlike a recording's cover, the picture
    // itself is not saved from here.
    cam.setAttribute(QStringLiteral("down_cam_cvimgpth"), c.strCoverImgPath);
    grpElem.appendChild(cam);

    for (const Recording& rec : grp.recordings) {
        QDomElement vd = doc.createElement(QStringLiteral("down_cam_vd"));
        writeRecording(rec, vd);
        grpElem.appendChild(vd);
    }
}

// Fills an element the caller has made and will attach. Saving the cover needs three things
// together: a picture in the record, a path for it, and no file at that path yet. A record whose
// picture was written earlier arrives with a null image and still keeps its path.
void DwnUnsucSnapshot::writeRecording(const Recording& rec, QDomElement& vdElem)
{
    const TCamVidInf& v = rec.vdInf;
    vdElem.setAttribute(QStringLiteral("down_vd_recdtype"), v.recType);
    vdElem.setAttribute(QStringLiteral("down_vd_chnlno"), v.channelNo);
    vdElem.setAttribute(QStringLiteral("down_vd_filetype"), v.fileType);
    vdElem.setAttribute(QStringLiteral("down_vd_cldtype"), v.cloudType);
    vdElem.setAttribute(QStringLiteral("down_vd_locked"), v.locked);
    vdElem.setAttribute(QStringLiteral("down_vd_crypt"), v.crypt);
    vdElem.setAttribute(QStringLiteral("down_vd_type"), v.type);
    vdElem.setAttribute(QStringLiteral("down_vd_storver"), v.iStorageVersion);
    vdElem.setAttribute(QStringLiteral("down_vd_vdtype"), v.videoType);
    // Start and end go out as raw millisecond counts, so the file does not depend on the time zone
    // it was written in.
    vdElem.setAttribute(QStringLiteral("down_vd_stttm"), v.startTime);
    vdElem.setAttribute(QStringLiteral("down_vd_endtm"), v.endTime);
    vdElem.setAttribute(QStringLiteral("down_vd_id"), v.id);
    vdElem.setAttribute(QStringLiteral("down_vd_filesz"), v.fileSize);
    vdElem.setAttribute(QStringLiteral("down_vd_crttm"), v.createTime);
    vdElem.setAttribute(QStringLiteral("down_vd_vdlong"), v.videoLong);
    vdElem.setAttribute(QStringLiteral("down_vd_devserl"), v.deviceSerial);
    vdElem.setAttribute(QStringLiteral("down_vd_loctype"), v.localType);
    vdElem.setAttribute(QStringLiteral("down_vd_chltype"), v.channelType);
    vdElem.setAttribute(QStringLiteral("down_vd_fileid"), v.fileId);
    vdElem.setAttribute(QStringLiteral("down_vd_ownerid"), v.ownerId);
    vdElem.setAttribute(QStringLiteral("down_vd_filenm"), v.fileName);
    vdElem.setAttribute(QStringLiteral("down_vd_fileidx"), v.fileIndex);
    vdElem.setAttribute(QStringLiteral("down_vd_keychksum"), v.keyChecksum);
    vdElem.setAttribute(QStringLiteral("down_vd_coverpic"), v.coverPic);
    vdElem.setAttribute(QStringLiteral("down_vd_dwnldpth"), v.downloadPath);
    // One picture per fragment: written the first time only. The path is
    // recorded whether or not the picture could be saved.
    if (!rec.cover.isNull() && !rec.coverPath.isEmpty() && !QFile::exists(rec.coverPath))
        rec.cover.save(rec.coverPath);
    // An empty path here marks a recording without a cover.
    vdElem.setAttribute(QStringLiteral("down_vd_pxmappth"), rec.coverPath);
}
