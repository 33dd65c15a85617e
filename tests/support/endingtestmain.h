#pragma once

// The main() of a widget test that ends as the programs do: a call the test
// leaves inside a library past the end's limit (a silent device, a slow
// search) keeps what it uses, and the process ends without the static
// destructors that would free it under that call (CThreadKeeper::endProcess).
// Link tavlo_threadkeeper.

#include "threadkeeper.h"

#include <QApplication>
#include <QTest>

template <class Test>
int runEndingTest(int argc, char** argv)
{
    int result;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        CThreadKeeper::watchEnd();
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    return CThreadKeeper::endProcess(result);
}
