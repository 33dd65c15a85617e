/*
 * Sends synthetic mouse, key, show and hide events to small widget trees and checks how the
 * application object reacts to them. Its reactions show up in three places: requests arriving at a
 * local log server, key events that do or do not reach a widget, and window messages posted to a
 * launcher window. initTestCase directs the shared HTTP client to the server, init empties the
 * state before each test, Top builds the widgets and Records reads back what arrived. Requests and
 * posted messages arrive with a delay, so the tests poll for what they expect and wait a fixed
 * time where nothing should come.
 */
#include "dclogserver.h"
#include "globalapplication.h"
#include "httpclient.h"
#include "windowmessages.h"

#include <QAbstractNativeEventFilter>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Records compares these with the end of the request target, to tell button records from page
// records.
const char kBtn[] = "saas_pcclient_btnclick";
const char kPage[] = "saas_pcclient_pagflow";

// Q_OBJECT gives the class a meta-object and class name of its own, though it behaves like a
// QPushButton. The "own subclass" row expects no record for it.
class CMyButton : public QPushButton
{
    Q_OBJECT
};

// Counts the events that reach a widget.
class CEventCounter : public QObject
{
public:
    // The application object sees an event before a widget's own filters do, so a key press it
    // swallows leaves this at 0.
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++keys;
        // Counting must not change the outcome, so the event goes on to the widget.
        return false;
    }
};

// A main window as the application object expects one: it relays presses
// to the launcher's window, as the host window does.
class CPressRelay : public QWidget
{
    Q_OBJECT
public:
    explicit CPressRelay(HWND launcher) : m_launcher(launcher) {}
public slots:
    // Posts zeros for both parameters, which mousePressReachesLauncher checks on arrival.
    void slotTopLevMousePress() { PostMessage(m_launcher, WM_MODULE_MOUSE_PRESS, 0, 0); }
private:
    HWND m_launcher;
};

// Window messages that arrive for this process's windows.
class CMsgRecorder : public QAbstractNativeEventFilter
{
public:
    QList<MSG> messages;
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        // Stores a copy, because the structure behind the pointer is only good during this call.
        if (type == "windows_generic_MSG")
            messages << *static_cast<MSG*>(message);
        return false;
    }
};

// sendEvent delivers synchronously through the application object, which is the code under test.
// button is the one that caused the press, buttons the set held down, so a left press with the
// right button held can be expressed.
bool Press(QWidget* w, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPoint(2, 2)), button, buttons,
                  Qt::NoModifier);
    return QApplication::sendEvent(w, &e);
}

bool Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    return QApplication::sendEvent(w, &e);
}

} // namespace

class TestGlobalApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void buttonRecords_data();
    void buttonRecords();
    void escapeRecordUsesParentName();
    void tab_data();
    void tab();
    void pageFlow();
    void pagesNeedNameAndWindowFlags();
    void mousePressReachesLauncher();

private:
    // Records of one kind that arrived, the common parameters cut off;
    // optionally only those holding a text.
    QStringList Records(const char* kind, const QString& holding = QString()) const
    {
        QStringList out;
        for (const DcLogRequest& r : m_server->requests) {
            // The 6 is the length of "Ver=1&", so it must change together with the text given to
            // SetCmDcLogUrl in initTestCase.
            const QString body = QString::fromUtf8(r.body).mid(6); // "Ver=1&"
            if (r.target.endsWith(kind) && body.contains(holding))
                out << body;
        }
        return out;
    }
    // Builds a shown top-level widget with the given name and a frame "btnFrame" inside, and
    // returns the frame. The previous tree is deleted, so pointers into it must not be kept.
    // Showing the widget may itself cause page records.
    QWidget* Top(const char* name)
    {
        m_top.reset(new QWidget);
        m_top->setObjectName(QLatin1String(name));
        m_frame = new QFrame(m_top.get());
        m_frame->setObjectName("btnFrame");
        m_top->show();
        return m_frame;
    }

    QTemporaryDir m_home;
    std::unique_ptr<DcLogServer> m_server;
    std::unique_ptr<QWidget> m_top;
    // Owned by m_top, and valid only until that is reset.
    QFrame* m_frame = nullptr;
};

void TestGlobalApplication::initTestCase()
{
    m_server.reset(new DcLogServer);
    CHttpClient::getInstance()->SetDcLogUrl(m_server->Url());
    CHttpClient::getInstance()->SetCmDcLogUrl("Ver=1");
}

// Runs before each test function and data row. The old widgets go first, then the wait lets
// requests still under way arrive, so that clearing removes them too and they cannot count for the
// next test.
void TestGlobalApplication::init()
{
    m_top.reset();
    QTest::qWait(50);
    m_server->requests.clear();
}

void TestGlobalApplication::buttonRecords_data()
{
    QTest::addColumn<QString>("kind");     // push, check, radio, subclass
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("record");   // empty: none

    const int L = Qt::LeftButton, R = Qt::RightButton;
    QTest::newRow("push button") << "push" << "TopWnd" << "okBtn" << false << L << L
                                 << "btn=TopWnd_btnFrame_okBtn&state=1";
    QTest::newRow("unnamed") << "push" << "TopWnd" << "" << false << L << L << "";
    QTest::newRow("tooltip label name") << "push" << "TopWnd" << "qtooltip_label" << false << L << L << "";
    QTest::newRow("right click") << "push" << "TopWnd" << "okBtn" << false << R << R << "";
    QTest::newRow("left with right held") << "push" << "TopWnd" << "okBtn" << false << L << (L | R) << "";
    // An empty name keeps its place in the record, hence the leading underscore.
    QTest::newRow("unnamed top-level") << "push" << "" << "okBtn" << false << L << L
                                       << "btn=_btnFrame_okBtn&state=1";
    // The expected state is the opposite of the checked value set before the press: false gives 1,
    // true gives 0. Only a press is sent, without a release, so the button itself has not toggled.
    QTest::newRow("check box unchecked") << "check" << "TopWnd" << "agreeChk" << false << L << L
                                         << "btn=TopWnd_btnFrame_agreeChk&state=1";
    QTest::newRow("check box checked") << "check" << "TopWnd" << "agreeChk" << true << L << L
                                       << "btn=TopWnd_btnFrame_agreeChk&state=0";
    QTest::newRow("radio button") << "radio" << "TopWnd" << "cloudRadio" << false << L << L
                                  << "btn=TopWnd_btnFrame_cloudRadio&state=1";
    QTest::newRow("own subclass") << "subclass" << "TopWnd" << "okBtn" << false << L << L << "";
}

void TestGlobalApplication::buttonRecords()
{
    QFETCH(QString, kind);
    QFETCH(QString, top);
    QFETCH(QString, name);
    QFETCH(bool, checked);
    QFETCH(int, button);
    QFETCH(int, buttons);
    QFETCH(QString, record);

    QWidget* frame = Top(top.toLatin1().constData());
    QAbstractButton* w;
    if (kind == "check")
        w = new QCheckBox(frame);
    else if (kind == "radio")
        w = new QRadioButton(frame);
    else if (kind == "subclass")
        w = new CMyButton;
    else
        w = new QPushButton(frame);
    // Needed for CMyButton, which was created without a parent; the others already have this one.
    w->setParent(frame);
    w->setObjectName(name);
    // The order matters: setChecked has no effect on a button that is not checkable.
    w->setCheckable(true);
    w->setChecked(checked);
    w->show();
    Press(w, Qt::MouseButton(button), Qt::MouseButtons(buttons));

    if (record.isEmpty()) {
        // Absence cannot be polled for, so a record gets 300 ms to turn up before the list is
        // checked to be empty.
        QTest::qWait(300);
        QCOMPARE(Records(kBtn), QStringList());
    } else {
        // Compares the whole list, so a second record for the same press fails as well.
        QTRY_COMPARE(Records(kBtn), QStringList{record});
    }
}

void TestGlobalApplication::escapeRecordUsesParentName()
{
    QWidget* frame = Top("TopWnd");
    // Replaces the name "btnFrame" given by Top. The expected record holds this parent name, and
    // neither the field's own name nor that of the top-level widget.
    frame->setObjectName("editFrame");
    auto* edit = new QLineEdit(frame);
    edit->setObjectName("nameEdit");
    CEventCounter counter;
    edit->installEventFilter(&counter);
    Key(edit, Qt::Key_Escape);
    // Escape is recorded but not swallowed: the field still receives it once.
    QCOMPARE(counter.keys, 1);
    QTRY_COMPARE(Records(kBtn), QStringList{"btn=editFrame_KeyEscape&state=1"});
}

// The rows expect Tab to be withheld from a named widget and delivered to an unnamed one. Sign-in
// fields, known by parent and own name together, do get it, except with Ctrl alone; Ctrl+Shift
// lets it through again.
void TestGlobalApplication::tab_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("named widget") << "form" << "remarkEdit" << int(Qt::NoModifier) << false;
    QTest::newRow("unnamed widget") << "form" << "" << int(Qt::NoModifier) << true;
    QTest::newRow("sign-in field") << "passwdCtrlFrame" << "passwd_edit" << int(Qt::NoModifier) << true;
    QTest::newRow("sign-in field, Ctrl") << "userCtrlFrame" << "usernamecombo" << int(Qt::ControlModifier) << false;
    QTest::newRow("sign-in field, Ctrl+Shift")
        << "authCodeFrame" << "authcode_edit" << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    QTest::newRow("field name under another parent") << "form" << "passwd_edit" << int(Qt::NoModifier) << false;
}

void TestGlobalApplication::tab()
{
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(int, modifiers);
    QFETCH(bool, delivered);
    QWidget* frame = Top("LoginWnd");
    frame->setObjectName(parent);
    auto* edit = new QLineEdit(frame);
    edit->setObjectName(name);
    CEventCounter counter;
    edit->installEventFilter(&counter);
    Key(edit, Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(counter.keys, delivered ? 1 : 0);
}

void TestGlobalApplication::pageFlow()
{
    QWidget* frame = Top("TopWnd");
    Q_UNUSED(frame);
    // Drops what has arrived from showing the top-level widget; a later arrival is kept out by the
    // key passed to Records.
    m_server->requests.clear();
    auto* dlg = new QDialog(m_top.get());
    dlg->setObjectName("setDlg");
    const QString key = "page=setDlg_TopWnd_setDlg&type=";
    QStringList expected;
    // Waits for the record of one action before the next starts, so the records arrive in the
    // order of the actions.
    auto step = [&](const std::function<void()>& action, const char* type) {
        action();
        if (type)
            expected << key + type;
        QTRY_COMPARE(Records(kPage, key).size(), expected.size());
    };
    step([&] { dlg->show(); }, "1");
    step([&] { dlg->hide(); }, "2");
    step([&] { dlg->show(); }, "1");
    step([&] { dlg->hide(); }, "2");
    // The dialog is already hidden, so closing it must add nothing. The count matches at once
    // here, and the wait below gives an unwanted record time to show.
    step([&] { dlg->close(); }, nullptr);
    QTest::qWait(300);
    QStringList got;
    for (const QString& r : Records(kPage, key)) {
        QVERIFY(r.contains("&st="));
        // Skips the four characters of "&st=" and reads seconds since the epoch, which may differ
        // from now by less than 60.
        const qint64 st = r.mid(r.indexOf("&st=") + 4).toLongLong();
        QVERIFY2(qAbs(st - qint64(QDateTime::currentDateTime().toTime_t())) < 60, qPrintable(r));
        // The time varies between runs, so it is cut off before the lists are compared.
        got << r.left(r.indexOf("&st="));
    }
    QCOMPARE(got, expected);
}

void TestGlobalApplication::pagesNeedNameAndWindowFlags()
{
    QWidget* frame = Top("");
    m_top->hide();
    // Lets requests caused by showing and hiding the top-level widget arrive before they are
    // cleared.
    QTest::qWait(100);
    m_server->requests.clear();
    // Two halves of one rule: this frame has a name but is no window, while the dialog below is a
    // window without a name. Neither may produce a page record.
    auto* child = new QFrame(frame);
    child->setObjectName("embedded");
    child->show();
    child->hide();
    auto* unnamed = new QDialog(m_top.get());
    unnamed->show();
    unnamed->hide();
    QTest::qWait(300);
    QCOMPARE(Records(kPage), QStringList());
}

void TestGlobalApplication::mousePressReachesLauncher()
{
    // The launcher's window, in this process for the test.
    QWidget launcher;
    const HWND launcherHwnd = static_cast<HWND>(launcher.winId());
    // Registered so that messages posted to this handle are delivered to this process, where the
    // recorder sees them.
    QVERIFY(WinMsg_RegisterWindow(launcherHwnd));
    CMsgRecorder recorder;
    qApp->installNativeEventFilter(&recorder);

    QWidget* frame = Top("TopWnd");
    auto* btn = new QPushButton(frame);
    btn->setObjectName("okBtn");
    auto* unnamed = new QPushButton(frame);

    // No main window yet: nothing is relayed.
    Press(btn, Qt::LeftButton, Qt::LeftButton);
    QTest::qWait(200);
    QCOMPARE(recorder.messages.size(), 0);

    CPressRelay host(launcherHwnd);
    static_cast<GlobalApplication*>(qApp)->setMainWnd(&host);

    // A right press leaves no button record, yet it is relayed.
    Press(btn, Qt::RightButton, Qt::RightButton);
    QTRY_COMPARE(recorder.messages.size(), 1);
    const MSG m = recorder.messages.first();
    QCOMPARE(m.hwnd, launcherHwnd);
    QCOMPARE(m.message, WM_MODULE_MOUSE_PRESS);
    QCOMPARE(m.wParam, WPARAM(0));
    QCOMPARE(m.lParam, LPARAM(0));

    Press(unnamed, Qt::LeftButton, Qt::LeftButton); // filtered out before the press is looked at
    QTest::qWait(200);
    QCOMPARE(recorder.messages.size(), 1);

    // Removed while the recorder still exists, since it is a local object.
    qApp->removeNativeEventFilter(&recorder);
    WinMsg_UnregisterWindow(launcherHwnd);
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application object is built, so code that reads HOME from then on gets the
    // temporary folder. home is declared first and therefore outlives app.
    qputenv("HOME", home.path().toLocal8Bit());
    // The tests depend on this exact type: mousePressReachesLauncher casts qApp to it.
    GlobalApplication app(argc, argv);
    TestGlobalApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globalapplication.moc"
