#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

class QByteArray;

// The demo companies the simulator serves: a company, its organisation tree,
// its camera groups and its cameras (organisation trees of further companies
// beside it), read from a JSON file
// ("company", "organisations", "groups", "cameras").
//
// Records are kept as JSON objects under the field names the platform uses in
// its replies, so routes can hand them out as they are. Values the platform
// derives are filled in on load when the file leaves them out:
//   organisation: "isParent", "dvcCnt", "onlineDvcCnt" (cameras in the subtree, online = status 1)
//   camera:       "orgName"
//   group:        "deviceNum", "onlineDeviceNum" (from its "members")
//   organisation, group, camera: "companyId" (see companyId())
// "nameMarkup" (a text, optional) is appended to every name the simulator
// serves (see markNames), so that a test can see which widgets interpret it.
// Simulator-only fields that routes must not pass on: a camera's "companyId", "resolution"
// ("WIDTHxHEIGHT" of its stream) and a group's "members" (list of
// {"deviceSerial", "channelNo"}).
//
// Not thread-safe: the server reaches it only through SimContext, under its lock.
class SimData
{
public:
    bool load(const QString &path, QString *error);
    bool loadJson(const QByteArray &json, QString *error);

    // Turns picture paths that begin with "/" into addresses on the simulator.
    void resolveUrls(const QString &baseUrl);

    const QJsonObject &company() const { return m_company; }
    const QVector<QJsonObject> &organisations() const { return m_organisations; }
    const QVector<QJsonObject> &groups() const { return m_groups; }
    const QVector<QJsonObject> &cameras() const { return m_cameras; }
    // A top-level member of the file that this class does not read itself
    // (another area's data, such as "accounts"); undefined when absent.
    QJsonValue section(const QString &key) const { return m_root.value(key); }
    // The file's "nameMarkup"; empty when names are served as written.
    QString nameMarkup() const { return m_root.value(QLatin1String("nameMarkup")).toString(); }
    // The value with markup appended to every name in it: companies,
    // organisations, groups and their labels, cameras and devices (names and
    // models), accounts, applications, their categories and briefs, banners.
    static QJsonValue markNames(const QJsonValue &value, const QString &markup);

    // -1 when there is none.
    int organisationIndex(int id) const;
    int groupIndex(const QString &groupSerial) const;
    int cameraIndex(const QString &deviceSerial, int channelNo) const;

    // The company of the file's "company"; organisations, groups and cameras
    // belong to it unless an organisation names another in "companyId" (its
    // cameras and the organisations below it belong to that one then).
    int companyId() const;
    // Whether an organisation, group or camera record belongs to the company.
    static bool ofCompany(const QJsonObject &record, int companyId);
    // As above, but -1 (or no ids) for records of other companies.
    int organisationIndex(int id, int companyId) const;
    int groupIndex(const QString &groupSerial, int companyId) const;
    int cameraIndex(const QString &deviceSerial, int channelNo, int companyId) const;
    QVector<int> subtreeIds(int orgId, int companyId) const;

    // Changes one field of a camera (a rename, a new verification code).
    void setCameraValue(int index, const QString &key, const QJsonValue &value);

    // Ids of the organisation and all organisations below it, the organisation first.
    QVector<int> subtreeIds(int orgId) const;
    // Levels of the organisation tree (1 for a lone top organisation).
    int treeDepth() const;

    // Counts for a quick look at what is loaded.
    QJsonObject summary() const;

private:
    bool validate(QString *error) const;
    void fillDerived();

    QJsonObject m_root;
    QJsonObject m_company;
    QVector<QJsonObject> m_organisations;
    QVector<QJsonObject> m_groups;
    QVector<QJsonObject> m_cameras;
};
