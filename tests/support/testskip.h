#pragma once
// Where a test cannot run on this machine (a tool, a display or a package is
// missing), it says so with TAVLO_SKIP_OR_FAIL. Outside CI the test is skipped
// with the message, which names what to install; under CI (CI set to anything
// but "false" or "0") it fails, since CTest counts a skipped Qt test as passed
// and a missing install step would otherwise hide.
#include <QByteArray>
#include <QtGlobal>
#include <QtTest/QTest>

namespace tavlotest {

inline bool runningInCi()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

} // namespace tavlotest

#define TAVLO_SKIP_OR_FAIL(message)                                                        \
    do {                                                                                   \
        if (tavlotest::runningInCi())                                                      \
            QFAIL(QByteArray(QByteArray("cannot run under CI: ") + (message)).constData()); \
        QSKIP(QByteArray(message).constData());                                            \
    } while (false)
