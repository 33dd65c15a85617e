// alarmbench: the alarm views against cloudsim, under xvfb-run.
//  1. Paging: 10,000 alarms of 500 cameras (a third encrypted) listed 30 to a
//     page; "next" through every page and back by "first". Per page the time
//     from the click to the list's report (sigListIsSetAllChecked) and the
//     longest stall of the GUI thread (a 1 ms probe timer); memory after 100
//     and 300 pages.
//  2. Decryption of the same encrypted pictures (640x360 and 1920x1080), on 1
//     and 10 threads: (a) the SDK wrapper's DecryptPicture + QImage::loadFromData,
//     (b) a plain keep-alive HTTP GET + OpenSSL EVP AES-128-CTR + loadFromData;
//     and (c) the card's whole path to a shown thumbnail. (a) and (b) are
//     warmed, then run in ALARMBENCH_PAIRS pairs (default 9; a-b, b-a, ...);
//     shown are the median times, the extra time of (a) per picture (on one
//     thread; per picture of a thread on ten), and the median a/b of the
//     pairs with its lowest and highest; below, the same for the CPU time of
//     the asking threads, which a loaded machine disturbs less.
// ALARMBENCH_PAGING_ONLY=1 / ALARMBENCH_DECRYPT_ONLY=1 run one half alone;
// ALARMBENCH_SIDE=a or b runs one side of the decryption alone (for profiles).
// ALARMBENCH_ALARMS=N lists N alarms instead of 10,000 (a brief run).
// Prints a table; exits 1 (the reasons on stderr) when a page, a picture or a
// thumbnail did not come. Not a test.

#include "alarmmsgwnd.h"
#include "alarmpicjob.h"
#include "alertdesk.h"
#include "benchchild.h"
#include "cloudsimprocess.h"
#include "listctrl.h"
#include "screenwin.h"
#include "vistreasdk.h"
#include "winmsg.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

const char kAesKey[] = "0123456789abcdef";
const int kAlarmCameras = 500;

// The demo company with the made-up cameras of the synthetic alarms
// ("BENCH0000"..., code "BC0000"...) in its top organisation: the simulator
// serves an encrypted alarm's picture only to a token of its camera's company.
QJsonObject benchData()
{
    QJsonObject company = CloudSimProcess::demoData();
    if (company.isEmpty())
        return company;
    QJsonArray cameras = company.value(QLatin1String("cameras")).toArray();
    const int topOrganisation = company.value(QLatin1String("organisations")).toArray().first().toObject()
                                    .value(QLatin1String("id")).toInt();
    for (int i = 0; i < kAlarmCameras; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        cameras.append(QJsonObject{{"id", 900000 + i},
                                   {"deviceSerial", QStringLiteral("BENCH") + n},
                                   {"channelNo", 1},
                                   {"channelName", QStringLiteral("Bench camera %1").arg(i)},
                                   {"orgId", topOrganisation},
                                   {"status", 1},
                                   {"isEncrypt", i % 3 == 0 ? 1 : 0},
                                   {"isTrust", 0},
                                   {"ipcValidateCode", QStringLiteral("BC") + n},
                                   {"model", "QV-C6N"},
                                   {"resolution", "640x360"}});
    }
    company.insert(QStringLiteral("cameras"), cameras);
    return company;
}

long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The longest gap between ticks of a 1 ms timer while it runs.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start(1);
    }
    double stopMs()
    {
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

struct Stats
{
    std::vector<double> v;
    double pct(double p) const
    {
        if (v.empty())
            return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, size_t(p * double(s.size())))];
    }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

struct RunTimes
{
    double wallMs = 0;
    double cpuMs = 0;
    int ok = 0;
};

long long threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// (b): keep-alive GET, then the picture decrypted with EVP AES-128-CTR.
bool baselineOne(httplib::Client& client, const std::string& path, const std::string& code)
{
    auto res = client.Get(path.c_str(), httplib::Headers{{"Authorization", "Bearer at-1"}});
    if (!res || res->status != 200 || res->body.size() < 36)
        return false;
    const std::string& body = res->body;
    uint64_t nonce = 0;
    std::memcpy(&nonce, body.data() + 4 + 2 + 2 + 16, 8);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    const std::string salted = "tvs-stream-key:" + code;
    SHA256(reinterpret_cast<const uint8_t*>(salted.data()), salted.size(), digest);
    uint8_t iv[16] = {0};
    for (int i = 0; i < 8; ++i)
        iv[i] = uint8_t(nonce >> (8 * i));
    std::vector<uint8_t> plain(body.size() - 36);
    int outLen = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, digest, iv);
    EVP_DecryptUpdate(ctx, plain.data(), &outLen, reinterpret_cast<const uint8_t*>(body.data()) + 36,
                      int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    QImage image;
    return image.loadFromData(plain.data(), int(plain.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CloudSimProcess sim(benchData());
    if (!sim.start()) {
        std::fprintf(stderr, "cloudsim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    QString base = sim.httpUrl().toString();
    if (base.endsWith('/'))
        base.chop(1);
    qputenv("VISTREA_SERVER", sim.httpUrl().toString().toUtf8());
    sim.post("/__admin/session", R"({"reset":true})");
    sim.post("/__admin/session", R"({"menus":[{"id":9,"name":"9","permission":1}]})");
    // The module's tokens, issued as a sign-in would.
    if (sim.issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", "at-1"},
                         {"trustAccessToken", "tat-1"}})
            .isEmpty()) {
        std::fprintf(stderr, "alarmbench: the simulator issued no tokens\n");
        return 1;
    }
    // ALARMBENCH_ALARMS=N lists N alarms instead of 10,000 (a brief run).
    const int alarmCount = qEnvironmentVariableIntValue("ALARMBENCH_ALARMS") > 0
                               ? qEnvironmentVariableIntValue("ALARMBENCH_ALARMS")
                               : 10000;
    // What did not happen fails the run (each a reason on stderr).
    QStringList failures;
    const auto finish = [&failures] {
        for (const QString& f : failures)
            std::fprintf(stderr, "alarmbench: %s\n", qPrintable(f));
        return failures.isEmpty() ? 0 : 1;
    };
    sim.post("/__admin/alarmpics", QJsonDocument(QJsonObject{{"aesKey", kAesKey}, {"synthetic", alarmCount},
                                                             {"cameras", kAlarmCameras}, {"width", 640}, {"height", 360}})
                                       .toJson());

    // ---- 1. paging ----
    QWidget host;
    host.resize(1400, 800);
    host.show();
    WinMsg_RegisterWindow(HWND(host.winId()));
    const QString cmd = QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:ak;AccessToken:at-1;"
                                       "TrustAccessToken:tat-1;AesKey:%2;CfgPath:/nonexistent/global_cfg.cfg;"
                                       "NewWnd:0;ParentWnd:%3")
                            .arg(base, QString::fromLatin1(kAesKey))
                            .arg(quintptr(host.winId()));
    // ALARMBENCH_DECRYPT_ONLY=1 leaves out the paging half.
    if (!qEnvironmentVariableIntValue("ALARMBENCH_DECRYPT_ONLY")) {
        auto* desk = new AlertDesk(cmd);
        desk->resize(1296, 721);
        desk->show();
        CListCtrl* list = desk->ListCtrl();
        int reports = 0;
        // The report's moment is taken as it comes: the waits below look
        // at the count only every few milliseconds.
        QElapsedTimer t;
        t.start();
        qint64 reportNs = 0;
        QObject::connect(list, &CListCtrl::sigListIsSetAllChecked, [&](int) {
            ++reports;
            reportNs = t.nsecsElapsed();
        });
        if (!benchWaitUntil([&] { return reports >= 1 && !list->IsBusy(); }, 20000))
            failures << QStringLiteral("the alarm list's first page did not come within 20 s");
        // Every message, read or not.
        ScreenWinInfo all;
        all.devScope = 0;
        all.isRead = 2;
        all.isEncrypt = 2;
        const int before = reports;
        QMetaObject::invokeMethod(desk->FilterPanel(), "sigChangeInfo", Q_ARG(ScreenWinInfo, all),
                                  Q_ARG(QVector<CAMERA_INFORMATION>, QVector<CAMERA_INFORMATION>()));
        if (!benchWaitUntil([&] { return reports > before && !list->IsBusy(); }, 20000))
            failures << QStringLiteral("the list of every alarm did not come within 20 s");
        const int pages = desk->PageCount();
        if (pages != (alarmCount + 29) / 30)
            failures << QStringLiteral("%1 pages listed for %2 alarms").arg(pages).arg(alarmCount);
        auto* next = desk->findChild<QPushButton*>("CutForm_nextPageBtn");
        auto* first = desk->findChild<QPushButton*>("CutForm_firstPageBtn");
        StallProbe probe;
        Stats clickMs, stallMs;
        long rss100 = 0, rss300 = 0;
        for (int p = 1; p < pages; ++p) {
            const int r = reports;
            probe.start();
            const qint64 clickNs = t.nsecsElapsed();
            next->click();
            if (!benchWaitUntil([&] { return reports > r; }, 20000)) {
                failures << QStringLiteral("page %1 did not come within 20 s").arg(p + 1);
                break;
            }
            clickMs.v.push_back((reportNs - clickNs) / 1e6);
            stallMs.v.push_back(probe.stopMs());
            if (p == 100)
                rss100 = rssKiB();
            if (p == 300)
                rss300 = rssKiB();
        }
        const int r = reports;
        probe.start();
        const qint64 clickNs = t.nsecsElapsed();
        first->click();
        const bool firstReported = benchWaitUntil([&] { return reports > r; }, 20000);
        const double firstMs = firstReported ? (reportNs - clickNs) / 1e6 : -1;
        const double firstStall = probe.stopMs();
        if (!firstReported)
            failures << QStringLiteral("the first page did not come back within 20 s");
        std::printf("alarmbench: paging %d pages of 30 (%d alarms, 500 cameras, a third encrypted)\n", pages,
                    alarmCount);
        std::printf("  click -> list report  ms: median %.1f  p95 %.1f  max %.1f\n", clickMs.pct(0.5), clickMs.pct(0.95),
                    clickMs.max());
        std::printf("  longest GUI stall     ms: median %.1f  p95 %.1f  max %.1f  (target <= 50)\n", stallMs.pct(0.5),
                    stallMs.pct(0.95), stallMs.max());
        std::printf("  back by first: %.1f ms, stall %.1f ms\n", firstMs, firstStall);
        std::printf("  memory (RSS): after 100 pages %ld KiB, after 300 pages %ld KiB\n", rss100, rss300);
        delete desk;
    }
    // ALARMBENCH_PAGING_ONLY=1 leaves out the decryption half.
    if (qEnvironmentVariableIntValue("ALARMBENCH_PAGING_ONLY"))
        return finish();

    // ---- 2. decryption ----
    // The SDK up, whether or not the module has started it.
    VistreaSDK_Init("ak");
    for (const QSize size : {QSize(640, 360), QSize(1920, 1080)}) {
        sim.post("/__admin/alarmpics",
                 QJsonDocument(QJsonObject{{"width", size.width()}, {"height", size.height()}}).toJson());
        // 40 encrypted alarms of different cameras: ids 500001 + 3k.
        std::vector<CAlarmPicJob::Input> inputs;
        std::vector<std::string> paths, codes;
        for (int k = 0; k < 40; ++k) {
            const int i = k * 3; // camera i % 500, encrypted when camera % 3 == 0
            const quint64 id = 500001 + quint64(i);
            CAlarmPicJob::Input in;
            in.accessToken = "at-1";
            in.picUrl = QStringLiteral("%1/pictures/alarms/%2.jpg?alarmId=%2&isEncrypted=1").arg(base).arg(id).toStdString();
            in.deviceSerial = QStringLiteral("BENCH%1").arg(i % 500, 4, 10, QLatin1Char('0')).toStdString();
            in.code = QStringLiteral("BC%1").arg(i % 500, 4, 10, QLatin1Char('0')).toStdString();
            inputs.push_back(in);
            paths.push_back(QStringLiteral("/pictures/alarms/%1.jpg?alarmId=%1&isEncrypted=1").arg(id).toStdString());
            codes.push_back(in.code);
        }
        // warm the simulator's picture cache
        qint64 bytes = 0;
        for (const auto& in : inputs) {
            const AlarmPicOutcome out = CAlarmPicJob::Decrypt(in);
            bytes += out.picture ? out.picture->length() : 0;
        }
        std::printf("pictures %dx%d: %lld bytes on average\n", size.width(), size.height(),
                    bytes / qint64(inputs.size()));
        const int rounds = size.width() > 1000 ? 2 : 5;
        const int pairs = std::max(1, qEnvironmentVariableIntValue("ALARMBENCH_PAIRS") ?: 9);
        for (int threads : {1, 10}) {
            // Wall time, and the CPU time of the asking threads (steadier
            // on a loaded machine; the simulator's is not in it).
            auto run = [&](const std::function<bool(int, int)>& one) {
                std::atomic<int> ok{0};
                std::atomic<long long> cpuNs{0};
                QElapsedTimer clock;
                clock.start();
                std::vector<std::thread> pool;
                for (int w = 0; w < threads; ++w)
                    pool.emplace_back([&, w] {
                        const long long start = threadCpuNs();
                        for (int n = w; n < int(inputs.size()) * rounds; n += threads)
                            ok += one(w, n % int(inputs.size())) ? 1 : 0;
                        cpuNs += threadCpuNs() - start;
                    });
                for (auto& th : pool)
                    th.join();
                return RunTimes{clock.nsecsElapsed() / 1e6, cpuNs.load() / 1e6, ok.load()};
            };
            auto sdkOne = [&](int, int i) {
                const AlarmPicOutcome out = CAlarmPicJob::Decrypt(inputs[size_t(i)]);
                QImage image;
                return out.result == 0 && out.picture
                    && image.loadFromData(reinterpret_cast<const uchar*>(out.picture->data()), out.picture->length());
            };
            std::vector<std::unique_ptr<httplib::Client>> clients;
            const QUrl u(base);
            for (int w = 0; w < threads; ++w) {
                clients.emplace_back(new httplib::Client(u.host().toStdString(), u.port()));
                clients.back()->set_keep_alive(true);
                clients.back()->set_tcp_nodelay(true);
            }
            auto plainOne = [&](int w, int i) { return baselineOne(*clients[size_t(w)], paths[size_t(i)], codes[size_t(i)]); };
            // Warmed once each (heap growth, connections), then run in pairs,
            // a-b and b-a in turn: a change of load between pairs weighs on
            // both halves of a pair alike. Median and spread of their ratios.
            // ALARMBENCH_SIDE=a or b runs one side alone (for profiles).
            const QByteArray side = qgetenv("ALARMBENCH_SIDE");
            const bool runA = side != "b", runB = side != "a";
            const auto none = [](int, int) { return false; };
            const std::function<bool(int, int)> doA = runA ? std::function<bool(int, int)>(sdkOne) : none;
            const std::function<bool(int, int)> doB = runB ? std::function<bool(int, int)>(plainOne) : none;
            run(doA);
            run(doB);
            std::vector<double> as, bs, ratios, cpuAs, cpuBs, cpuRatios;
            int okA = 0, okB = 0;
            for (int p = 0; p < pairs; ++p) {
                RunTimes a, b;
                if (p % 2 == 0) {
                    a = run(doA);
                    b = run(doB);
                } else {
                    b = run(doB);
                    a = run(doA);
                }
                as.push_back(a.wallMs);
                bs.push_back(b.wallMs);
                ratios.push_back(b.wallMs > 0 ? a.wallMs / b.wallMs : 0.0);
                cpuAs.push_back(a.cpuMs);
                cpuBs.push_back(b.cpuMs);
                cpuRatios.push_back(b.cpuMs > 0 ? a.cpuMs / b.cpuMs : 0.0);
                okA = std::min(p == 0 ? a.ok : okA, a.ok);
                okB = std::min(p == 0 ? b.ok : okB, b.ok);
            }
            const int n = int(inputs.size()) * rounds;
            if ((runA && okA < n) || (runB && okB < n))
                failures << QStringLiteral("%1x%2 on %3 thread(s): %4 and %5 of %6 pictures decrypted")
                                .arg(size.width()).arg(size.height()).arg(threads).arg(okA).arg(okB).arg(n);
            const double medA = benchMedian(as), medB = benchMedian(bs);
            std::printf("decrypt %4dx%-4d %2d thread(s), %d pictures x %d pairs: (a) SDK+load %.1f ms (%d ok)  "
                        "(b) http+EVP+load %.1f ms (%d ok)  a-b %+.3f ms/picture  a/b %.2f (%.2f-%.2f)\n",
                        size.width(), size.height(), threads, n, pairs, medA, okA, medB, okB,
                        (medA - medB) / n * threads, benchMedian(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
            std::printf("        CPU of the asking threads: (a) %.1f ms  (b) %.1f ms  a-b %+.3f ms/picture  a/b %.2f "
                        "(%.2f-%.2f)\n",
                        benchMedian(cpuAs), benchMedian(cpuBs), (benchMedian(cpuAs) - benchMedian(cpuBs)) / n,
                        benchMedian(cpuRatios),
                        *std::min_element(cpuRatios.begin(), cpuRatios.end()),
                        *std::max_element(cpuRatios.begin(), cpuRatios.end()));
            std::fflush(stdout);
        }
        // (c) the card's path: SetAlarmInfo to a shown thumbnail, 40 cards at once.
        CAlarmMsgWnd::UseSession(base.toStdString(), "tk-1", "at-1", "tat-1", kAesKey);
        std::vector<std::unique_ptr<CAlarmMsgWnd>> cards;
        QElapsedTimer clock;
        clock.start();
        for (size_t k = 0; k < inputs.size(); ++k) {
            ALARM_INFO_STRUCT info;
            info.id = 900000 + k;
            info.isEncrypt = "1";
            info.isRead = "1";
            info.picUrl = inputs[k].picUrl;
            info.deviceSerial = inputs[k].deviceSerial;
            info.channelNo = 1;
            info.nTrust = 1;
            g_mapTypedCamCode[info.deviceSerial + "1"] = inputs[k].code;
            cards.emplace_back(new CAlarmMsgWnd);
            cards.back()->SetAlarmInfo(info);
        }
        benchWaitUntil([&] {
            for (auto& c : cards)
                if (!c->HasFinishLoadImg())
                    return false;
            return true;
        }, 60000);
        int shown = 0;
        for (auto& c : cards)
            shown += c->IsImageDecode() ? 1 : 0;
        std::printf("card path %dx%d: %zu cards to shown thumbnails in %.1f ms (%d shown)\n", size.width(),
                    size.height(), cards.size(), clock.nsecsElapsed() / 1e6, shown);
        if (shown < int(cards.size()))
            failures << QStringLiteral("%1x%2: %3 of %4 cards showed their picture")
                            .arg(size.width()).arg(size.height()).arg(shown).arg(cards.size());
    }
    WinMsg_UnregisterWindow(HWND(host.winId()));
    sim.stop();
    return finish();
}
