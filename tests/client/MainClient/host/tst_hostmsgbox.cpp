#include "msgbox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Stands for the host window: the two signals the box follows.
class CHostWindow : public QWidget
{
    Q_OBJECT
signals:
    void sigMainFrmMove();
    void sigChgTab(int nShow);

public:
    void Move() { emit sigMainFrmMove(); }
    void ChgTab(int n) { emit sigChgTab(n); }
};

// Runs the box and presses the named button ("esc": the Esc key) once it is up.
int ExecAndPress(CMsgBox* box, const char* button)
{
    QTimer::singleShot(0, box, [box, button] {
        if (qstrcmp(button, "esc") == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
    });
    return box->exec();
}

} // namespace

// The host's modal message box.
class TestHostMsgBox : public QObject
{
    Q_OBJECT
private slots:
    void buttons_data();
    void buttons();
    void followsTheHostWindow();
};

void TestHostMsgBox::buttons_data()
{
    QTest::addColumn<int>("btnType");
    QTest::addColumn<QByteArray>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("OK alone") << 1 << QByteArray("okbtn") << 1;
    QTest::newRow("OK of two") << 0 << QByteArray("okbtn") << 1;
    QTest::newRow("Cancel") << 0 << QByteArray("cancelbtn") << 0;
    QTest::newRow("close button") << 0 << QByteArray("closebtn") << 0;
    QTest::newRow("close button, OK alone") << 1 << QByteArray("closebtn") << 0;
    QTest::newRow("Esc") << 0 << QByteArray("esc") << 0;
}

void TestHostMsgBox::buttons()
{
    QFETCH(int, btnType);
    QFETCH(QByteArray, press);
    QFETCH(int, result);
    CHostWindow host;
    host.resize(800, 600);
    host.show();
    QPointer<CMsgBox> box = new CMsgBox(&host, btnType, 2, QStringLiteral("操作无权限"), false);
    QCOMPARE(box->findChild<QLabel*>("msgtext")->text(), QStringLiteral("操作无权限"));
    QPushButton* ok = box->findChild<QPushButton*>("okbtn");
    QCOMPARE(ok->x(), btnType == 1 ? 100 : 20);
    QCOMPARE(box->findChild<QPushButton*>("cancelbtn")->isHidden(), btnType == 1);
    QCOMPARE(ExecAndPress(box, press.constData()), result);
    QTRY_VERIFY(!box); // one box, one question
}

void TestHostMsgBox::followsTheHostWindow()
{
    CHostWindow host;
    host.setGeometry(100, 80, 800, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* box = new CMsgBox(&host, 0, 0, QStringLiteral("确定关闭程序吗？"), false);
    const QSize size = box->size();
    QCOMPARE(size, QSize(328, 220));
    const QPoint centre = host.mapToGlobal(QPoint(0, 0)) + QPoint((800 - 328) / 2, (600 - 220) / 2);
    QCOMPARE(box->pos(), centre);

    QTimer::singleShot(0, box, [&] {
        // The launcher moved: the box stays centred on the host window.
        host.move(host.x() + 40, host.y() + 30);
        host.Move();
        QCOMPARE(box->pos(), host.mapToGlobal(QPoint(0, 0)) + QPoint(236, 190));
        // Another launcher tab: shrunk to nothing, back at its size on return.
        host.ChgTab(0);
        QCOMPARE(box->size(), QSize(0, 0));
        host.ChgTab(0);
        host.ChgTab(1);
        QCOMPARE(box->size(), size);
        host.ChgTab(1); // never shrunk: keeps its size
        QCOMPARE(box->size(), size);
        QTest::mouseClick(box->findChild<QPushButton*>("okbtn"), Qt::LeftButton);
    });
    QCOMPARE(box->exec(), 1);
}

QTEST_MAIN(TestHostMsgBox)
#include "tst_hostmsgbox.moc"
