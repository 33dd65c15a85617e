#pragma once

// A scripted stand-in for the cloud-video SDK's session, search and
// download calls, for tests of the cloud download without a service. It
// replaces those functions of the SDK for the test program (its own
// definitions win over the SDK library's). Thread-safe: the workers call it
// from their threads, and it delivers messages and data on threads of its
// own, as the SDK's callback threads would.
//
// Calls are recorded as "Name(arg, ...)" (texts as given). By default a
// search answers with `searchRecords` records (message 20) and a download
// plays the next outcome of the script, or `defaultOutcome`:
//   Ok        header, `blocks` data blocks, then message 14
//   Fail      header, one block, then message `type` with `code` and `info`
//   Silent    header, then nothing (until stopped)
//   Manual    nothing: the test delivers by hand

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace fakedown {

enum class Kind { Ok, Fail, Silent, Manual };

struct Outcome
{
    Kind kind = Kind::Ok;
    int blocks = 3;
    unsigned int type = 15;
    unsigned int code = 0;
    QByteArray info;       // message info; empty: none
    int blockDelayMs = 0;  // between blocks
};

void reset();

// Calls in order; how many start with prefix; the last that does ("" none).
QStringList calls();
int count(const QString& prefix);
QString last(const QString& prefix);

// The result of later calls of a function ("StartDownloadCloudFile", ...),
// with the thread's last error set to `error` when the result is not 0.
void setResult(const QString& function, int result, int error = 0, const char* desc = "");
// Search: answered with n records (message 20); n < 0 answers message 22;
// a text answers with that text.
void setSearchRecords(int n);
void setSearchText(const QByteArray& text);
// Every later download start returns only after ms (0: at once); how many
// download starts have returned.
void setStartDelayMs(int ms);
int startsReturned();
// Outcomes of the next downloads, in order; then `defaultOutcome`.
void queueOutcomes(const QList<Outcome>& outcomes);
void setDefaultOutcome(const Outcome& outcome);

// The sessions alive; the newest session's id ("" none).
int liveSessions();
std::string newestSession();
// Whether a download of the session runs (started, neither ended nor stopped).
bool downloading(const std::string& session);

// Delivers on a thread of its own and waits until the callback returned.
void deliverMessage(const std::string& session, unsigned int type, unsigned int code, const char* info = nullptr);
void deliverData(const std::string& session, int type, const QByteArray& bytes);

// Bytes of the data blocks an Ok download sends (block i of a download).
QByteArray blockBytes(int i);

} // namespace fakedown
