/*
 * Keeps an in-memory store of simulated alarms and answers queries, edits and picture settings on
 * it. Seeding fills the store, either from the demo company's cameras or with synthetic ones. New
 * alarms from make() take the current m_nextId, which the caller must then advance before making
 * another. Records leave as JSON through toJson(), which builds the picture address and encrypts
 * the verification code. The public methods that read or change the store take the one mutex,
 * while the helpers they call under it take none, since locking it twice in a thread would
 * deadlock.
 */
#include "simalarms.h"

#include "simdata.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

const char *const kTypes[] = {"移动侦测", "人形检测", "区域入侵", "越界侦测", "声音异常", "视频遮挡"};

// An absent or null key succeeds and leaves *value alone, so the caller's initial value serves as
// the default.
bool optionalInt(const QJsonObject &query, const char *key, int *value, QString *error)
{
    const QJsonValue v = query.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    // toInt() gives 0 for a number that is fractional or beyond int, so the comparison rejects
    // both: 2.5 becomes 0 and differs, while 3.0 passes as 3.
    if (!v.isDouble() || v.toDouble() != double(v.toInt())) {
        *error = QStringLiteral("%1 must be an integer").arg(QLatin1String(key));
        return false;
    }
    *value = v.toInt();
    return true;
}

bool optionalText(const QJsonObject &query, const char *key, QString *value, QString *error)
{
    const QJsonValue v = query.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString()) {
        *error = QStringLiteral("%1 must be a text").arg(QLatin1String(key));
        return false;
    }
    *value = v.toString();
    return true;
}

} // namespace

void SimAlarms::seed(const SimData &data, qint64 nowMs, int count, const QString &baseUrl)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    // The alarms of the demo company's cameras.
    m_cameras.clear();
    for (const QJsonObject &camera : data.cameras()) {
        if (SimData::ofCompany(camera, data.companyId()))
            m_cameras.append(camera);
    }
    m_baseUrl = baseUrl;
    m_alarms.clear();
    m_nextId = 100001;
    // Without cameras the store stays empty; going on would ask for a random index below 0 and
    // make() would divide by zero.
    if (m_cameras.isEmpty())
        return;
    // The constant seed makes the draws repeat from run to run, so the same cameras, count and
    // nowMs give the same alarms.
    QRandomGenerator random(25);
    const qint64 week = 7LL * 24 * 3600 * 1000;
    QVector<qint64> times;
    // Each time lies at least one minute and less than seven days before nowMs.
    for (int i = 0; i < count; ++i)
        times.append(nowMs - 60000 - qint64(random.bounded(double(week - 60000))));
    // A few exactly at midnight, where the clip window crosses the day.
    for (int i = 0; i < qMin(3, count); ++i) {
        QDateTime day = QDateTime::fromMSecsSinceEpoch(nowMs).addDays(-(i + 1));
        day.setTime(QTime(0, 0, 0));
        times[i * 7 % count] = day.toMSecsSinceEpoch();
    }
    // Sorting before the ids are given out puts the newest alarm first, with id 100001, and ids
    // rise as the alarms get older.
    std::sort(times.begin(), times.end(), std::greater<qint64>());
    for (int i = 0; i < count; ++i) {
        Alarm a = make(int(random.bounded(m_cameras.size())), times.at(i));
        // Replaces the type make() derived from the id with a random one, plus the markup the data
        // asks for in names.
        a.alarmType = QString::fromUtf8(kTypes[random.bounded(6)]) + data.nameMarkup();
        // Entries 0, 3, 6 and so on stay unread.
        a.read = i % 3 != 0;
        m_alarms.append(a);
        ++m_nextId;
    }
}

// Fills an alarm from a camera without storing it or advancing m_nextId. m_cameras must not be
// empty, and the caller holds the lock. The type follows the id: 100001 % 6 is 5, the last entry
// of kTypes.
SimAlarms::Alarm SimAlarms::make(int index, qint64 timeMs) const
{
    const QJsonObject camera = m_cameras.at(index % m_cameras.size());
    Alarm a;
    a.id = m_nextId;
    a.alarmType = QString::fromUtf8(kTypes[m_nextId % 6]);
    a.deviceSerial = camera.value(QLatin1String("deviceSerial")).toString();
    a.channelNo = camera.value(QLatin1String("channelNo")).toInt();
    a.deviceName = camera.value(QLatin1String("channelName")).toString();
    a.alarmTime = timeMs;
    a.encrypted = camera.value(QLatin1String("isEncrypt")).toInt() == 1;
    a.validateCode = camera.value(QLatin1String("ipcValidateCode")).toString();
    a.picturePath = camera.value(QLatin1String("picUrl")).toString();
    return a;
}

QString SimAlarms::pictureAddress(const Alarm &a) const
{
    // arg() replaces both %1 marks with the id, so a plain picture of alarm 100001 gives
    // /pictures/alarms/100001.jpg?alarmId=100001&isEncrypted=0.
    QString path =
        QStringLiteral("/pictures/alarms/%1.jpg?alarmId=%1&isEncrypted=%2").arg(a.id).arg(a.encrypted ? 1 : 0);
    if (a.encrypted)
        return path;
    // The expiry is signed together with the id, and the same digits go into the address, so
    // pictureAddressValid() can check the signature from the address's own values.
    const QByteArray expires = QByteArray::number(QDateTime::currentSecsSinceEpoch() + kPictureAddressSecs);
    return path + QStringLiteral("&expires=%1&signature=%2")
                      .arg(QString::fromLatin1(expires),
                           QString::fromLatin1(m_signer.signature(QByteArray::number(a.id), expires)));
}

bool SimAlarms::pictureAddressValid(quint64 id, const QString &expires, const QString &signature,
                                    qint64 nowSecs) const
{
    return m_signer.valid(QByteArray::number(id), expires, signature, nowSecs);
}

// Reads m_baseUrl and m_aesKey without locking, because list(), add() and addOf() call it with the
// mutex already held. The address is built anew each time, so a plain picture's expiry counts from
// this call.
QJsonObject SimAlarms::toJson(const Alarm &a) const
{
    const QString pic = m_baseUrl + pictureAddress(a);
    return QJsonObject{
        {QStringLiteral("id"), double(a.id)},
        {QStringLiteral("saasUserId"), 1},
        {QStringLiteral("userId"), 1},
        {QStringLiteral("alarmType"), a.alarmType},
        {QStringLiteral("picUrl"), pic},
        {QStringLiteral("alarmTime"), double(a.alarmTime)},
        {QStringLiteral("deviceSerial"), a.deviceSerial},
        {QStringLiteral("isRead"), a.read ? 1 : 0},
        {QStringLiteral("deviceName"), a.deviceName},
        {QStringLiteral("createDate"), double(a.alarmTime + 1000)},
        {QStringLiteral("channelNo"), a.channelNo},
        {QStringLiteral("ipcValidateCode"), encryptCode(a.validateCode, m_aesKey)},
    };
}

bool SimAlarms::list(const QJsonObject &query, QJsonArray *page, int *total, QString *error) const
{
    // -1 stands for no filter. For isRead and isEncrypt, values other than 0 and 1 filter nothing
    // either.
    int pageNo = 1, pageSize = 10, isRead = -1, isEncrypt = -1, channelNo = -1;
    QString serial, type, start, end;
    if (!optionalInt(query, "pageNo", &pageNo, error) || !optionalInt(query, "pageSize", &pageSize, error)
        || !optionalInt(query, "isRead", &isRead, error) || !optionalInt(query, "isEncrypt", &isEncrypt, error)
        || !optionalInt(query, "channelNo", &channelNo, error) || !optionalText(query, "deviceSerial", &serial, error)
        || !optionalText(query, "alarmType", &type, error) || !optionalText(query, "startTime", &start, error)
        || !optionalText(query, "endTime", &end, error))
        return false;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // An empty text parses to an invalid time, which below means no bound on that side; only a
    // non-empty text that fails to parse is an error. Times are read as local time.
    const QDateTime from = QDateTime::fromString(start, format);
    const QDateTime to = QDateTime::fromString(end, format);
    if ((!start.isEmpty() && !from.isValid()) || (!end.isEmpty() && !to.isValid())) {
        *error = QStringLiteral("times must read yyyy-MM-dd hh:mm:ss");
        return false;
    }
    if (pageNo < 1 || pageSize < 1 || pageSize > 100) {
        *error = QStringLiteral("pageNo from 1, pageSize from 1 to 100");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    // Pointers into m_alarms avoid copying each match; they hold only because the lock is kept
    // until the page is built.
    QVector<const Alarm *> matches;
    for (const Alarm &a : m_alarms) {
        if ((isRead == 0 && a.read) || (isRead == 1 && !a.read))
            continue;
        if ((isEncrypt == 0 && a.encrypted) || (isEncrypt == 1 && !a.encrypted))
            continue;
        if (query.contains(QLatin1String("channelNo")) && channelNo != -1
            && (a.deviceSerial != serial || a.channelNo != channelNo))
            continue;
        if (!type.isEmpty() && a.alarmType != type)
            continue;
        // Both bounds are inclusive: an alarm exactly at startTime or endTime matches.
        if (from.isValid() && a.alarmTime < from.toMSecsSinceEpoch())
            continue;
        if (to.isValid() && a.alarmTime > to.toMSecsSinceEpoch())
            continue;
        matches.append(&a);
    }
    *total = matches.size();
    // 64-bit arithmetic keeps a huge pageNo from overflowing. Page 3 of size 10 starts at index
    // 20; with 25 matches it yields 20 to 24, and a page past the end adds nothing while *total
    // still tells all matches.
    const qint64 first = qint64(pageNo - 1) * pageSize;
    for (qint64 i = first; i < qMin<qint64>(first + pageSize, matches.size()); ++i)
        page->append(toJson(*matches.at(int(i))));
    return true;
}

int SimAlarms::remove(const QVector<quint64> &ids)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    const int before = m_alarms.size();
    // Ids that aren't in the store are ignored and repeated ones count once, since the result is
    // the difference in size.
    m_alarms.erase(std::remove_if(m_alarms.begin(), m_alarms.end(),
                                  [&ids](const Alarm &a) { return ids.contains(a.id); }),
                   m_alarms.end());
    return before - m_alarms.size();
}

void SimAlarms::setUnreadCount(int n)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Stops at n alarms, or at once when there are no cameras to make them from. Passing m_nextId
    // as the index moves on to the next camera with each new alarm.
    while (m_alarms.size() < n && !m_cameras.isEmpty()) {
        Alarm a = make(int(m_nextId), now - qint64(m_alarms.size()) * 1000);
        ++m_nextId;
        m_alarms.append(a);
    }
    // Sets every alarm, not just the new ones: the first n become unread and the rest read, so n
    // of 0 marks all read.
    for (int i = 0; i < m_alarms.size(); ++i)
        m_alarms[i].read = i >= n;
}

int SimAlarms::unreadCount() const
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    return int(std::count_if(m_alarms.begin(), m_alarms.end(), [](const Alarm &a) { return !a.read; }));
}

QJsonObject SimAlarms::add(qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    if (m_cameras.isEmpty())
        return QJsonObject();
    Alarm a = make(int(m_nextId), nowMs);
    ++m_nextId;
    // Goes to the front to keep the newest first, which expects nowMs to be no older than the
    // alarms held.
    m_alarms.prepend(a);
    return toJson(a);
}

QJsonObject SimAlarms::addOf(const QString &deviceSerial, int channelNo, const QString &alarmType, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    for (int i = 0; i < m_cameras.size(); ++i) {
        const QJsonObject &camera = m_cameras.at(i);
        if (camera.value(QLatin1String("deviceSerial")).toString() != deviceSerial
            || camera.value(QLatin1String("channelNo")).toInt() != channelNo)
            continue;
        // The camera's position is passed on as the index, so make() picks this same camera; its
        // type by id stays unless the caller gave one.
        Alarm a = make(i, nowMs);
        if (!alarmType.isEmpty())
            a.alarmType = alarmType;
        ++m_nextId;
        m_alarms.prepend(a);
        return toJson(a);
    }
    return QJsonObject();
}

int SimAlarms::size() const
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    return m_alarms.size();
}

// Hands out a copy, so the caller can use it after the lock is released; *out is untouched when
// the id isn't found.
bool SimAlarms::find(quint64 id, Alarm *out) const
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    for (const Alarm &a : m_alarms)
        if (a.id == id) {
            *out = a;
            return true;
        }
    return false;
}

// True means the alarm exists, even if it was already read.
bool SimAlarms::markRead(quint64 id)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    for (Alarm &a : m_alarms)
        if (a.id == id) {
            a.read = true;
            return true;
        }
    return false;
}

// Returns how many alarms changed from unread to read, so a second call in a row gives 0.
int SimAlarms::markAllRead()
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    int n = 0;
    for (Alarm &a : m_alarms)
        if (!a.read) {
            a.read = true;
            ++n;
        }
    return n;
}

void SimAlarms::setAesKey(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    m_aesKey = key;
}

// An empty code stays empty rather than becoming a block of padding, and a failed encryption gives
// an empty text too.
QString SimAlarms::encryptCode(const QString &code, const QString &key)
{
    if (code.isEmpty())
        return QString();
    unsigned char keyBuf[16] = {0};
    const QByteArray k = key.toUtf8();
    // AES-128 needs exactly 16 key bytes: a longer key is cut and a shorter one is filled up with
    // zero bytes.
    memcpy(keyBuf, k.constData(), size_t(qMin(k.size(), 16)));
    const QByteArray plain = code.toUtf8();
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough. A 6-byte code becomes one 16-byte
    // block, 24 characters in base64.
    QByteArray out(plain.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, keyBuf, nullptr) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                             reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) == 1
        && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2) == 1;
    // Runs on success and failure alike, and accepts null when the context could not be made.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return QString();
    out.truncate(n1 + n2);
    return QString::fromLatin1(out.toBase64());
}

void SimAlarms::setPictureKnob(const PictureKnob &knob, const QVector<quint64> &ids)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    // A setting for every picture also drops the single ones, which would otherwise still win in
    // pictureKnob().
    if (ids.isEmpty()) {
        m_allKnob = knob;
        m_knobs.clear();
        return;
    }
    for (quint64 id : ids)
        m_knobs.insert(id, knob);
}

SimAlarms::PictureKnob SimAlarms::pictureKnob(quint64 id) const
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    return m_knobs.value(id, m_allKnob);
}

// Leaves m_cameras as it is, so add() and setUnreadCount() still draw on the cameras of the last
// seed().
void SimAlarms::seedSynthetic(qint64 nowMs, int count, int cameras)
{
    std::lock_guard<std::mutex> lock(m_alarmsMutex);
    m_alarms.clear();
    m_nextId = 500001;
    // At least one camera, as the loop takes the remainder by this number.
    cameras = qMax(1, cameras);
    for (int i = 0; i < count; ++i) {
        Alarm a;
        a.id = m_nextId++;
        // Alarms go round the cameras in turn: with 2 cameras, alarms 0, 1 and 2 belong to
        // BENCH0000, BENCH0001 and BENCH0000.
        const int cam = i % cameras;
        a.alarmType = QString::fromUtf8(kTypes[i % 6]);
        a.deviceSerial = QStringLiteral("BENCH%1").arg(cam, 4, 10, QLatin1Char('0'));
        a.channelNo = 1;
        a.deviceName = QStringLiteral("Bench camera %1").arg(cam);
        // One minute apart going back from nowMs, so appending already gives newest first without
        // a sort.
        a.alarmTime = nowMs - qint64(i) * 60000;
        a.read = i % 3 != 0;
        a.encrypted = cam % 3 == 0;
        a.validateCode = QStringLiteral("BC%1").arg(cam, 4, 10, QLatin1Char('0'));
        m_alarms.append(a);
    }
}
