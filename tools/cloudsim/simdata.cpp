/*
 * Turns a JSON file into demo records and answers lookups over them. load() reads the bytes;
 * loadJson() parses them into a separate SimData, appends the name markup, validates, fills in
 * derived fields and then replaces the current object, so a failed load leaves the old data in
 * place. validate() has to come before any walk of the tree, because the walks rely on known
 * parents and on a tree without cycles. Lookups are linear scans that return a position in the
 * vector, and the overloads taking a company report another company's record as not found.
 */
#include "simdata.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <climits>
#include <cmath>

namespace {

// A missing key gives an undefined value, which is not an array, so the file must hold the key
// even when the list is empty. On a bad entry, out is left with the entries before it.
bool readObjects(const QJsonObject &root, const char *key, QVector<QJsonObject> *out, QString *error)
{
    const QJsonValue value = root.value(QLatin1String(key));
    if (!value.isArray()) {
        *error = QStringLiteral("\"%1\" must be an array").arg(QLatin1String(key));
        return false;
    }
    const QJsonArray array = value.toArray();
    out->clear();
    out->reserve(array.size());
    for (const QJsonValue &item : array) {
        if (!item.isObject()) {
            *error = QStringLiteral("\"%1\" holds an entry that is not an object").arg(QLatin1String(key));
            return false;
        }
        out->append(item.toObject());
    }
    return true;
}

// JSON numbers are read as doubles, so 3.0 counts as an integer while 3.5, a text or 3000000000
// does not. The range check matters because toInt() falls back to its default for numbers that do
// not fit.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number == std::floor(number) && number >= INT_MIN && number <= INT_MAX;
}

// The platform writes flags as 0/1; a test file may write true/false.
bool isSet(const QJsonValue &value)
{
    // toInt() gives 0 for a missing value, so an absent flag counts as not set.
    return value.isBool() ? value.toBool() : value.toInt() != 0;
}

// Keys whose texts receive the markup, at whatever depth they occur. The match is exact, and keys
// used for lookups, such as "deviceSerial" and "groupSerial", must stay out of the list or records
// would no longer be found.
const char *const kNameKeys[] = {"name", "groupName", "labelName", "channelName", "deviceName", "orgName",
                                 "model", "userName", "nickName", "businessEntity", "appName",
                                 "categoryName", "appBrief", "bannerName", "bannerBrief", "alarmType"};

// Serial and channel together identify a camera, since the channels of one device share its
// serial: "A1" with channel 2 gives "A1/2".
QString cameraKey(const QString &deviceSerial, int channelNo)
{
    return deviceSerial + QLatin1Char('/') + QString::number(channelNo);
}

} // namespace

bool SimData::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // The message from loadJson() does not know the file, so the path is put in front of it.
    if (!loadJson(file.readAll(), error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}

bool SimData::loadJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("the top level must be an object");
        return false;
    }
    QJsonObject root = doc.object();
    const QJsonValue markup = root.value(QLatin1String("nameMarkup"));
    // A missing markup is accepted; a number, null or any other type is refused.
    if (!markup.isUndefined() && !markup.isString()) {
        *error = QStringLiteral("\"nameMarkup\" must be a text");
        return false;
    }
    // The markup goes on before the records are split out, so section() and the record lists show
    // the same names. "nameMarkup" is not a name key and keeps its own text.
    if (!markup.toString().isEmpty())
        root = markNames(root, markup.toString()).toObject();
    SimData loaded;
    loaded.m_root = root;
    // A missing "company" becomes an empty object, and companyId() is then 0.
    loaded.m_company = root.value(QLatin1String("company")).toObject();
    // The chain stops at the first failure, so error describes the first problem found, and
    // fillDerived() below sees checked records only.
    if (!readObjects(root, "organisations", &loaded.m_organisations, error)
        || !readObjects(root, "groups", &loaded.m_groups, error)
        || !readObjects(root, "cameras", &loaded.m_cameras, error)
        || !loaded.validate(error))
        return false;
    loaded.fillDerived();
    *this = std::move(loaded);
    return true;
}

// Checks what later lookups take for granted: unique ids, existing parents, no cycles, cameras in
// known organisations and group members that are known cameras.
bool SimData::validate(QString *error) const
{
    QSet<int> orgIds;
    for (const QJsonObject &org : m_organisations) {
        if (!isInteger(org.value(QLatin1String("id"))) || !isInteger(org.value(QLatin1String("parentId")))
            || !org.value(QLatin1String("name")).isString()) {
            *error = QStringLiteral("an organisation needs an integer \"id\" and \"parentId\" and a \"name\"");
            return false;
        }
        const int id = org.value(QLatin1String("id")).toInt();
        if (orgIds.contains(id)) {
            *error = QStringLiteral("organisation %1 is listed twice").arg(id);
            return false;
        }
        orgIds.insert(id);
    }
    // A second pass, so that a child may stand before its parent in the file. A parentId of 0
    // marks a top organisation.
    for (const QJsonObject &org : m_organisations) {
        const int parentId = org.value(QLatin1String("parentId")).toInt();
        if (parentId != 0 && !orgIds.contains(parentId)) {
            *error = QStringLiteral("organisation %1 has an unknown parent %2")
                         .arg(org.value(QLatin1String("id")).toInt()).arg(parentId);
            return false;
        }
    }
    // A cycle would make every walk up the tree endless.
    for (const QJsonObject &org : m_organisations) {
        int id = org.value(QLatin1String("id")).toInt();
        int steps = 0;
        // A path without a cycle visits each organisation at most once. With 3 organisations the
        // loop allows 4 steps, so an id that is still not 0 afterwards must be going round in a
        // circle.
        while (id != 0 && steps <= m_organisations.size()) {
            id = m_organisations.at(organisationIndex(id)).value(QLatin1String("parentId")).toInt();
            ++steps;
        }
        if (id != 0) {
            *error = QStringLiteral("organisation %1 is its own ancestor").arg(org.value(QLatin1String("id")).toInt());
            return false;
        }
    }

    QSet<QString> cameraKeys;
    QSet<int> cameraIds;
    for (const QJsonObject &camera : m_cameras) {
        const QString serial = camera.value(QLatin1String("deviceSerial")).toString();
        if (serial.isEmpty() || !isInteger(camera.value(QLatin1String("channelNo")))
            || !isInteger(camera.value(QLatin1String("id")))) {
            *error = QStringLiteral("a camera needs a \"deviceSerial\", an integer \"channelNo\" and an integer \"id\"");
            return false;
        }
        const QString key = cameraKey(serial, camera.value(QLatin1String("channelNo")).toInt());
        const int id = camera.value(QLatin1String("id")).toInt();
        if (cameraKeys.contains(key) || cameraIds.contains(id)) {
            *error = QStringLiteral("camera %1 (id %2) is listed twice").arg(key).arg(id);
            return false;
        }
        cameraKeys.insert(key);
        cameraIds.insert(id);
        // A missing orgId is looked up as -1 and fails unless an organisation has that id.
        if (!orgIds.contains(camera.value(QLatin1String("orgId")).toInt(-1))) {
            *error = QStringLiteral("camera %1 belongs to an unknown organisation").arg(key);
            return false;
        }
    }

    QSet<QString> groupSerials;
    for (const QJsonObject &group : m_groups) {
        const QString serial = group.value(QLatin1String("groupSerial")).toString();
        if (serial.isEmpty() || groupSerials.contains(serial)) {
            *error = QStringLiteral("a group needs a \"groupSerial\" of its own (\"%1\")").arg(serial);
            return false;
        }
        groupSerials.insert(serial);
        // A group without "members" gives an empty array here and passes.
        for (const QJsonValue &member : group.value(QLatin1String("members")).toArray()) {
            const QJsonObject m = member.toObject();
            const QString key = cameraKey(m.value(QLatin1String("deviceSerial")).toString(),
                                          m.value(QLatin1String("channelNo")).toInt(-1));
            if (!cameraKeys.contains(key)) {
                *error = QStringLiteral("group %1 lists an unknown camera %2").arg(serial, key);
                return false;
            }
        }
    }
    return true;
}

// The order matters: organisations get their company first, because cameras copy it from them, and
// the counts are gathered over all cameras before they are written. Counts, flags and names given
// in the file are kept.
void SimData::fillDerived()
{
    // Organisations take the company of their top organisation.
    const int main = companyId();
    for (QJsonObject &org : m_organisations) {
        int id = org.value(QLatin1String("id")).toInt();
        int company = main;
        // Climbs to the root, and each companyId met on the way replaces the one before. With a
        // top organisation of company 7 and a child marked 9, both end up in company 7.
        while (id != 0) {
            const QJsonObject &above = m_organisations.at(organisationIndex(id));
            if (above.contains(QLatin1String("companyId")))
                company = above.value(QLatin1String("companyId")).toInt();
            id = above.value(QLatin1String("parentId")).toInt();
        }
        org.insert(QLatin1String("companyId"), company);
    }
    for (QJsonObject &camera : m_cameras) {
        const int org = organisationIndex(camera.value(QLatin1String("orgId")).toInt());
        // Replaces a companyId the file may give, so that a camera cannot disagree with its
        // organisation.
        camera.insert(QLatin1String("companyId"), m_organisations.at(org).value(QLatin1String("companyId")).toInt());
    }
    for (QJsonObject &group : m_groups) {
        // A group has no organisation to take the company from, so its own value counts and the
        // main company fills the gap.
        if (!group.contains(QLatin1String("companyId")))
            group.insert(QLatin1String("companyId"), main);
    }

    QHash<int, int> total;
    QHash<int, int> online;
    QHash<int, QString> names;
    QSet<int> parents;
    for (const QJsonObject &org : m_organisations) {
        names.insert(org.value(QLatin1String("id")).toInt(), org.value(QLatin1String("name")).toString());
        parents.insert(org.value(QLatin1String("parentId")).toInt());
    }
    for (QJsonObject &camera : m_cameras) {
        const int orgId = camera.value(QLatin1String("orgId")).toInt();
        if (!camera.contains(QLatin1String("orgName")))
            camera.insert(QLatin1String("orgName"), names.value(orgId));
        // Any other status, or none, counts as offline.
        const bool isOnline = camera.value(QLatin1String("status")).toInt() == 1;
        // A camera counts for its own organisation and every one above it.
        for (int id = orgId; id != 0;
             id = m_organisations.at(organisationIndex(id)).value(QLatin1String("parentId")).toInt()) {
            // A missing entry starts at 0. A camera in organisation 3, below 2, below 1, adds one
            // to each of the three totals.
            ++total[id];
            if (isOnline)
                ++online[id];
        }
    }
    for (QJsonObject &org : m_organisations) {
        const int id = org.value(QLatin1String("id")).toInt();
        // parents holds the parentId of each organisation, so an id found in it has at least one
        // child.
        if (!org.contains(QLatin1String("isParent")))
            org.insert(QLatin1String("isParent"), parents.contains(id) ? 1 : 0);
        // value() gives 0 for an organisation without cameras, so the field is written in that
        // case too.
        if (!org.contains(QLatin1String("dvcCnt")))
            org.insert(QLatin1String("dvcCnt"), total.value(id));
        if (!org.contains(QLatin1String("onlineDvcCnt")))
            org.insert(QLatin1String("onlineDvcCnt"), online.value(id));
    }
    for (QJsonObject &group : m_groups) {
        const QJsonArray members = group.value(QLatin1String("members")).toArray();
        int onlineMembers = 0;
        for (const QJsonValue &member : members) {
            const QJsonObject m = member.toObject();
            // validate() refuses members that name no known camera, which is why the index is used
            // below without a check.
            const int index = cameraIndex(m.value(QLatin1String("deviceSerial")).toString(),
                                          m.value(QLatin1String("channelNo")).toInt());
            if (m_cameras.at(index).value(QLatin1String("status")).toInt() == 1)
                ++onlineMembers;
        }
        if (!group.contains(QLatin1String("deviceNum")))
            group.insert(QLatin1String("deviceNum"), members.size());
        if (!group.contains(QLatin1String("onlineDeviceNum")))
            group.insert(QLatin1String("onlineDeviceNum"), onlineMembers);
    }
}

// Recurses through arrays and objects and returns a changed copy. With the markup "*", a record
// with "name" "Gate" and "id" 4 gets the name "Gate*" and keeps its id. A text standing directly
// in an array has no key and stays as it is. A second call appends the markup again.
QJsonValue SimData::markNames(const QJsonValue &value, const QString &markup)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(markNames(item, markup));
        return out;
    }
    if (!value.isObject() || markup.isEmpty())
        return value;
    QJsonObject out = value.toObject();
    for (auto it = out.begin(); it != out.end(); ++it) {
        if (it.value().isString()) {
            for (const char *key : kNameKeys) {
                if (it.key() == QLatin1String(key)) {
                    // Assigns through the iterator, which leaves the set of keys, and so the loop,
                    // undisturbed.
                    it.value() = it.value().toString() + markup;
                    break;
                }
            }
        } else {
            it.value() = markNames(it.value(), markup);
        }
    }
    return out;
}

// The base goes directly in front, so "/pics/1.jpg" brings the separating slash and baseUrl should
// not end in one. Only the camera records change; section() still gives the paths from the file.
void SimData::resolveUrls(const QString &baseUrl)
{
    for (QJsonObject &camera : m_cameras) {
        const QString picUrl = camera.value(QLatin1String("picUrl")).toString();
        if (picUrl.startsWith(QLatin1Char('/')))
            camera.insert(QLatin1String("picUrl"), baseUrl + picUrl);
    }
}

// The result is a position in m_organisations and loses its meaning when another file is loaded.
int SimData::organisationIndex(int id) const
{
    for (int i = 0; i < m_organisations.size(); ++i) {
        if (m_organisations.at(i).value(QLatin1String("id")).toInt() == id)
            return i;
    }
    return -1;
}

int SimData::groupIndex(const QString &groupSerial) const
{
    for (int i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i).value(QLatin1String("groupSerial")).toString() == groupSerial)
            return i;
    }
    return -1;
}

int SimData::cameraIndex(const QString &deviceSerial, int channelNo) const
{
    for (int i = 0; i < m_cameras.size(); ++i) {
        const QJsonObject &camera = m_cameras.at(i);
        if (camera.value(QLatin1String("channelNo")).toInt() == channelNo
            && camera.value(QLatin1String("deviceSerial")).toString() == deviceSerial)
            return i;
    }
    return -1;
}

int SimData::companyId() const
{
    return m_company.value(QLatin1String("id")).toInt();
}

// A record without "companyId" reads as company 0; fillDerived() sets the field on all loaded
// records.
bool SimData::ofCompany(const QJsonObject &record, int companyId)
{
    return record.value(QLatin1String("companyId")).toInt() == companyId;
}

// Finds the record first and then filters: organisation 5 of company 2, asked for with company 1,
// gives -1 just like an unknown id.
int SimData::organisationIndex(int id, int companyId) const
{
    const int index = organisationIndex(id);
    return index >= 0 && ofCompany(m_organisations.at(index), companyId) ? index : -1;
}

int SimData::groupIndex(const QString &groupSerial, int companyId) const
{
    const int index = groupIndex(groupSerial);
    return index >= 0 && ofCompany(m_groups.at(index), companyId) ? index : -1;
}

int SimData::cameraIndex(const QString &deviceSerial, int channelNo, int companyId) const
{
    const int index = cameraIndex(deviceSerial, channelNo);
    return index >= 0 && ofCompany(m_cameras.at(index), companyId) ? index : -1;
}

// The company is checked for orgId alone; the ids below it come from the plain walk.
QVector<int> SimData::subtreeIds(int orgId, int companyId) const
{
    return organisationIndex(orgId, companyId) < 0 ? QVector<int>() : subtreeIds(orgId);
}

QVector<int> SimData::subtreeIds(int orgId) const
{
    QVector<int> ids;
    if (organisationIndex(orgId) < 0)
        return ids;
    ids.append(orgId);
    // Breadth first: the list grows while it is walked.
    for (int i = 0; i < ids.size(); ++i) {
        // Each id taken from the list scans all organisations for its children. With 2 and 3 below
        // 1, and 4 below 2, the list becomes 1, 2, 3, 4. It ends because validate() has ruled out
        // cycles.
        for (const QJsonObject &org : m_organisations) {
            if (org.value(QLatin1String("parentId")).toInt() == ids.at(i))
                ids.append(org.value(QLatin1String("id")).toInt());
        }
    }
    return ids;
}

// Climbs from each organisation to the root and keeps the longest climb: a chain of three gives 3,
// an empty list 0.
int SimData::treeDepth() const
{
    int depth = 0;
    for (const QJsonObject &org : m_organisations) {
        int level = 0;
        for (int id = org.value(QLatin1String("id")).toInt(); id != 0;
             id = m_organisations.at(organisationIndex(id)).value(QLatin1String("parentId")).toInt())
            ++level;
        depth = qMax(depth, level);
    }
    return depth;
}

QJsonObject SimData::summary() const
{
    int online = 0;
    int encrypted = 0;
    int trusted = 0;
    for (const QJsonObject &camera : m_cameras) {
        if (camera.value(QLatin1String("status")).toInt() == 1)
            ++online;
        if (isSet(camera.value(QLatin1String("isEncrypt"))))
            ++encrypted;
        if (isSet(camera.value(QLatin1String("isTrust"))))
            ++trusted;
    }
    // Offline is whatever is not online, so the two add up to the number of cameras.
    return QJsonObject{
        {QStringLiteral("companyId"), m_company.value(QLatin1String("id"))},
        {QStringLiteral("companyName"), m_company.value(QLatin1String("name"))},
        {QStringLiteral("organisations"), m_organisations.size()},
        {QStringLiteral("treeDepth"), treeDepth()},
        {QStringLiteral("groups"), m_groups.size()},
        {QStringLiteral("cameras"), m_cameras.size()},
        {QStringLiteral("online"), online},
        {QStringLiteral("offline"), m_cameras.size() - online},
        {QStringLiteral("encrypted"), encrypted},
        {QStringLiteral("trusted"), trusted},
    };
}

// An index of -1 from cameraIndex() changes nothing. Counts filled in on load are not worked out
// again when a camera's "status" changes.
void SimData::setCameraValue(int index, const QString &key, const QJsonValue &value)
{
    if (index >= 0 && index < m_cameras.size())
        m_cameras[index].insert(key, value);
}
