// The page selector's layouts, as rows of what it shows after a sequence of
// clicks: "<" and ">" for previous and next ("(<)" when disabled), numbers
// with the current one in brackets, "..." for the ellipsis labels.

#include "multpagewgt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reads the row back from the layout in display order, skipping hidden widgets. Whatever isn't a
// label is taken to be a push button, and the current page is known only by its colour in the
// style sheet, matched with its exact upper and lower case.
QString rowOf(MultPageWgt &sel)
{
    if (sel.isHidden())
        return QStringLiteral("hidden");
    QStringList parts;
    QLayout *pLayout = sel.layout();
    for (int i = 0; i < pLayout->count(); ++i) {
        QWidget *pWgt = pLayout->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and are passed over.
        if (!pWgt || pWgt->isHidden())
            continue;
        if (auto *pLabel = qobject_cast<QLabel *>(pWgt)) {
            parts << pLabel->text();
            continue;
        }
        auto *pBtn = qobject_cast<QPushButton *>(pWgt);
        const QString text = pBtn->text();
        if (text == QLatin1String("<") || text == QLatin1String(">"))
            parts << (pBtn->isEnabled() ? text : "(" + text + ")");
        else if (pBtn->styleSheet().contains(QLatin1String("#3e7Cfa")))
            parts << "[" + text + "]";
        else
            parts << text;
    }
    return parts.join(' ');
}

// "<" previous, ">" next, a number: the visible number button with that text, "r" resetPage.
void play(MultPageWgt &sel, const QString &clicks)
{
    for (const QString &step : clicks.split(' ', Qt::SkipEmptyParts)) {
        if (step == QLatin1String("r")) {
            sel.resetPage();
            continue;
        }
        QPushButton *pTarget = nullptr;
        // Looked up again at each step, because a click can give the buttons new texts or hide
        // them.
        for (QPushButton *pBtn : sel.findChildren<QPushButton *>()) {
            if (!pBtn->isHidden() && pBtn->text() == step)
                pTarget = pBtn;
        }
        // On failure this leaves only play(); the calling test goes on, though its row is already
        // marked as failed.
        QVERIFY2(pTarget, qPrintable("no button " + step));
        pTarget->click();
    }
}

} // namespace

class TestMultPageWgt : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
};

void TestMultPageWgt::layouts_data()
{
    QTest::addColumn<int>("perPage");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("asked");

    QTest::newRow("none") << 16 << 0 << "" << "hidden" << "";
    QTest::newRow("one page") << 16 << 16 << "" << "hidden" << "";
    // Pages are rounded up: 17 entries at 16 per page make 2 pages, and 81 make 6.
    QTest::newRow("2 pages") << 16 << 17 << "" << "[1] 2" << "";
    QTest::newRow("3 pages") << 10 << 25 << "" << "[1] 2 3" << "";
    QTest::newRow("3 pages, page 3") << 10 << 25 << "3" << "1 2 [3]" << "3";
    QTest::newRow("4 pages") << 10 << 40 << "" << "[1] 2 3 4" << "";
    QTest::newRow("5 pages") << 10 << 41 << "" << "[1] 2 3 4 5" << "";
    // Up to five pages all numbers are listed without arrows. From six on, the arrows appear and
    // an ellipsis stands for the numbers left out.
    QTest::newRow("6 pages") << 16 << 81 << "" << "(<) [1] 2 3 ... 6 >" << "";
    QTest::newRow("6: next from 3") << 16 << 81 << "3 >" << "< 1 ... [4] 5 6 >" << "3 4";
    QTest::newRow("6: next again") << 16 << 81 << "3 > >" << "< 1 ... 4 [5] 6 >" << "3 4 5";
    QTest::newRow("6: previous from 4") << 16 << 81 << "3 > <" << "< 1 2 [3] ... 6 >" << "3 4 3";
    QTest::newRow("10: next from 4") << 10 << 100 << "> > > >" << "< 1 ... 4 [5] 6 ... 10 >" << "2 3 4 5";
    // Clicking a number already in view only moves the mark. Stepping on from 6, the end of the
    // run 4 5 6, starts a new run, 6 7 8.
    QTest::newRow("10: click 6 keeps the row") << 10 << 100 << "> > > > 6" << "< 1 ... 4 5 [6] ... 10 >"
                                               << "2 3 4 5 6";
    QTest::newRow("10: then next") << 10 << 100 << "> > > > 6 >" << "< 1 ... 6 [7] 8 ... 10 >" << "2 3 4 5 6 7";
    // Jumping to the last page keeps the run 1 2 3; only the step back from there builds a run
    // around page 9.
    QTest::newRow("10: last") << 10 << 100 << "10" << "< 1 2 3 ... [10] (>)" << "10";
    QTest::newRow("10: last, previous") << 10 << 100 << "10 <" << "< 1 ... 8 [9] 10 >" << "10 9";
    // The reset and the click on previous ask for page 1 once between them, not twice.
    QTest::newRow("previous on page 1 after reset") << 10 << 100 << "2 r <" << "(<) [1] 2 3 ... 10 >" << "2 1";
}

void TestMultPageWgt::layouts()
{
    QFETCH(int, perPage);
    QFETCH(int, total);
    QFETCH(QString, clicks);
    QFETCH(QString, row);
    QFETCH(QString, asked);

    QWidget owner;
    auto *pLayout = new QHBoxLayout(&owner);
    auto *pSel = new MultPageWgt(&owner);
    pLayout->addWidget(pSel);
    owner.show();
    // Page size and reset come before the total, since the number of pages follows from both
    // counts. setTotCnt() returns whether the selector is shown, which is false for no page or a
    // single one.
    pSel->setOnePageCnt(perPage);
    pSel->resetPage();
    QCOMPARE(pSel->setTotCnt(total), row != QLatin1String("hidden"));
    // Created after the setup, so only requests caused by the clicks are recorded.
    QSignalSpy pages(pSel, &MultPageWgt::sigGetPageInf);
    play(*pSel, clicks);
    QCOMPARE(rowOf(*pSel), row);
    QStringList got;
    for (const QList<QVariant> &args : pages) {
        got << args.at(0).toString();
        QCOMPARE(args.at(1).toInt(), perPage);
    }
    QCOMPARE(got.join(' '), asked);
}

QTEST_MAIN(TestMultPageWgt)
#include "tst_multpagewgt.moc"
