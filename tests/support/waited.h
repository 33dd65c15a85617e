#pragma once

// A wait a test relies on, checked where QVERIFY cannot stand (in a helper
// that gives a value, in a row's lambda): when it ends in vain the test
// function fails with the wait's own text and place, and goes on, as its later
// checks may tell more. Gives the wait's result.
//
//   TAVLO_WAITED(QTest::qWaitFor([&] { return shown(); }));

#include <QByteArray>
#include <QTest>

namespace testwait {

inline bool waited(bool ok, const char *what, const char *file, int line)
{
    if (!ok)
        QTest::qFail(QByteArray("waited in vain: ").append(what).constData(), file, line);
    return ok;
}

} // namespace testwait

#define TAVLO_WAITED(...) testwait::waited(bool(__VA_ARGS__), #__VA_ARGS__, __FILE__, __LINE__)
