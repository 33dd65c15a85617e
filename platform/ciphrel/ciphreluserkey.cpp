#include "ciphreluserkey.h"

#include <xlogr.h>

#include <qt5keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kModule[] = "ciphrel";
const char kStoreService[] = "QvTavlo";
const char kStoreEntry[] = "ciphrel-user-key";
const char kSecretService[] = "org.freedesktop.secrets";
const int kKeyBytes = 32;
const int kBusWaitMs = 1000;
const int kStoreWaitMs = 3000;

// Guards the key file's creation and the key read from the secret store. A
// question to the store spins an event loop, which may come back here.
std::recursive_mutex s_mutex;
std::string s_storeKey;
bool s_storeFailed = false; // it did not answer or refused: not asked again

bool validKey(const std::string &text)
{
    if (text.size() != size_t(2 * kKeyBytes))
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string newKey()
{
    unsigned char bytes[kKeyBytes];
    if (RAND_bytes(bytes, kKeyBytes) != 1)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * kKeyBytes);
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0f];
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return text;
}

// The key the file holds; empty when there is none or it is damaged.
// *exists tells whether a file is there at all.
std::string readKeyFile(const std::string &path, bool *exists)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *exists = errno != ENOENT;
        return std::string();
    }
    *exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        xlogr_Print(4, kModule, "key file open to others: made private");
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            xlogr_Print(5, kModule, "cannot make the key file private: %s", std::strerror(errno));
    }
    char buffer[2 * kKeyBytes + 8];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string text = n > 0 ? std::string(buffer, size_t(n)) : std::string();
    OPENSSL_cleanse(buffer, sizeof buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return validKey(text) ? text : std::string();
}

// Makes the key file with a new key, unless another process made it first:
// returns the key the file holds afterwards, empty on failure.
std::string createKeyFile(const std::string &path)
{
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    if (!QDir().mkpath(folder)) {
        xlogr_Print(5, kModule, "cannot create the folder %s", folder.toUtf8().constData());
        return std::string();
    }
    const std::string key = newKey();
    if (key.empty()) {
        xlogr_Print(5, kModule, "no random bytes for a key");
        return std::string();
    }
    std::string name = path + ".XXXXXX";
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data()); // readable by the user only
    if (fd < 0) {
        xlogr_Print(5, kModule, "cannot write the key file: %s", std::strerror(errno));
        return std::string();
    }
    const std::string line = key + "\n";
    bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        xlogr_Print(5, kModule, "cannot write the key file");
        ::unlink(temp.data());
        return std::string();
    }
    // A link never replaces a file: of two processes only one key wins.
    if (::link(temp.data(), path.c_str()) == 0) {
        ::unlink(temp.data());
        return key;
    }
    const int error = errno;
    bool exists = error == EEXIST;
    if (exists) {
        const std::string theirs = readKeyFile(path, &exists);
        if (!theirs.empty()) {
            ::unlink(temp.data());
            return theirs;
        }
        xlogr_Print(4, kModule, "damaged key file replaced by a new key");
    }
    // A damaged file, or a file system without hard links.
    if (::rename(temp.data(), path.c_str()) == 0)
        return key;
    xlogr_Print(5, kModule, "cannot place the key file: %s", std::strerror(errno));
    ::unlink(temp.data());
    return std::string();
}

bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// The secret store's jobs finish through the application's event loop.
bool storeUsable()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && CiphrelUserKey::secretServiceRuns();
}

struct StoreResult
{
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Starts the job (it deletes itself) and waits a few seconds for its end.
StoreResult runJob(QKeychain::Job *job)
{
    StoreResult result;
    QEventLoop loop;
    // Connected to the loop: a job that ends after the wait reaches nothing.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&result, &loop](QKeychain::Job *done) {
        result.finished = true;
        result.error = done->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            result.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(kStoreWaitMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(kStoreEntry));
    job->start();
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

// The key kept in the secret store, or a new one placed there (create).
// *answered is false when the store could not be used.
std::string storeKey(bool create, bool *answered)
{
    *answered = false;
    const StoreResult read = runJob(new QKeychain::ReadPasswordJob(QString::fromLatin1(kStoreService)));
    if (!read.finished) {
        xlogr_Print(4, kModule, "the secret store did not answer");
        return std::string();
    }
    if (read.error == QKeychain::NoError && validKey(read.text.toStdString())) {
        *answered = true;
        return read.text.toStdString();
    }
    if (read.error != QKeychain::EntryNotFound) {
        xlogr_Print(4, kModule, "the secret store refused the key (%d)", int(read.error));
        return std::string();
    }
    *answered = true;
    if (!create)
        return std::string();
    const std::string key = newKey();
    if (key.empty())
        return std::string();
    auto *write = new QKeychain::WritePasswordJob(QString::fromLatin1(kStoreService));
    write->setTextData(QString::fromStdString(key));
    const StoreResult written = runJob(write);
    if (!written.finished || written.error != QKeychain::NoError) {
        xlogr_Print(4, kModule, "the secret store did not keep the key (%d)",
                    written.finished ? int(written.error) : -1);
        *answered = false;
        return std::string();
    }
    return key;
}

bool plausibleText(const std::string &text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

const int kTextBufferSize = 512;

} // namespace

bool CiphrelUserKey::encrypt(const std::string &plain, const std::string &keyText, std::string *stored)
{
    stored->clear();
    if (keyText.empty())
        return false;
    char buffer[kTextBufferSize];
    const int rc = EncryptByAES(plain.data(), int(plain.size()), keyText.data(), int(keyText.size()), 0, 0, buffer,
                                sizeof buffer);
    *stored = rc == 0 ? std::string(buffer) : std::string();
    return rc == 0;
}

bool CiphrelUserKey::decrypt(const std::string &stored, const std::string &keyText, std::string *plain)
{
    char buffer[kTextBufferSize];
    const int rc = DecryptByAES(stored.data(), int(stored.size()), keyText.empty() ? nullptr : keyText.data(),
                                int(keyText.size()), 0, 0, buffer, sizeof buffer);
    std::string text = rc == 0 ? std::string(buffer) : std::string();
    OPENSSL_cleanse(buffer, sizeof buffer);
    const bool ok = rc == 0 && plausibleText(text);
    if (ok)
        plain->swap(text);
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    return ok;
}

std::string CiphrelUserKey::filePath()
{
    // The folder of the user's platform.ini, read anew each time (the
    // settings object keeps the folder it found first).
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/QvTavlo/userkey"))
        .toStdString();
}

bool CiphrelUserKey::secretServiceRuns()
{
    // Without a known address the bus library would try to launch a bus.
    if (!sessionBusKnown())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [&bus](const QString &method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, kBusWaitMs);
    };
    const QString name = QString::fromLatin1(kSecretService);
    const QDBusMessage owner = ask(QStringLiteral("NameHasOwner"), {name});
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool())
        return true;
    const QDBusMessage names = ask(QStringLiteral("ListActivatableNames"), {});
    return names.type() == QDBusMessage::ReplyMessage && names.arguments().value(0).toStringList().contains(name);
}

std::string CiphrelUserKey::key(bool create)
{
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const std::string path = filePath();
    bool fileThere = false;
    const std::string fileKey = readKeyFile(path, &fileThere);
    if (!fileKey.empty())
        return fileKey;
    if (!s_storeKey.empty())
        return s_storeKey;
    if (!fileThere && !s_storeFailed && storeUsable()) {
        bool answered = false;
        const std::string key = storeKey(create, &answered);
        if (!key.empty()) {
            s_storeKey = key;
            return key;
        }
        if (answered)
            return std::string(); // the store keeps no key yet and none was asked for
        s_storeFailed = true;
    }
    if (!create)
        return std::string();
    const std::string key = createKeyFile(path);
    if (key.empty())
        xlogr_Print(5, kModule, "no key for the user's secrets");
    return key;
}
