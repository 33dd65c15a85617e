// The launcher's application object built against its own REST client: the
// usage records it makes land in the simulator's journal.

#include "cloudsimprocess.h"
#include "globalapplication.h"
#include "httpclient.h"
#include "mftestsupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "testskip.h"

namespace {

// Prefix of each record's body once initTestCase hands it to the client. It is 20 characters long,
// so the collectors cut 21, the joining character included, to leave text such as
// "btn=dlg_frm_btn&state=1".
const QString kCommon = QStringLiteral("Ver=3.2.1.8&uid=3001");

// Sends only the press, straight to the widget, which need not be shown. sendEvent is synchronous,
// so the application object has dealt with it on return. button is the one that went down, buttons
// all that are held then.
bool press(QWidget *w, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPoint(2, 2)), button, buttons,
                  Qt::NoModifier);
    return QApplication::sendEvent(w, &e);
}

bool key(QWidget *w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, k, mods);
    return QApplication::sendEvent(w, &e);
}

// Counts the key presses that reach a widget.
class KeyCounter : public QObject
{
public:
    int keys = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++keys;
        // False lets the event go on to the widget, so counting changes nothing.
        return false;
    }
};

} // namespace

// Stands in for the main window: the application object calls its slot by name.
class MainWndStub : public QWidget
{
    Q_OBJECT
public:
    int presses = 0;
public slots:
    void slotTopLevMousePress() { ++presses; }
};

class TestGlobalApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void buttonRecords();
    void pressesWithoutRecords_data();
    void pressesWithoutRecords();
    void tabRule_data();
    void tabRule();
    void pageFlow_data();
    void pageFlow();
    void escapeRecord();
    // Last: it changes the texts of Qt's own widgets for the rest of the run.
    void qtTextsInChinese();

private:
    QStringList clickRecords(int atLeast);
    // The types of the page-flow records of pages named name, sorted.
    QStringList pageTypes(const QString &name, int atLeast);

    CloudSimProcess m_sim;
    MainWndStub m_main;
    // Never shown: it and its frame only give the object names that records are built from, as in
    // "dlg_frm_btn".
    QWidget m_dlg;
    QFrame *m_frame = nullptr;
};

// Polls the journal for up to 5 seconds and returns what is there, even when that is fewer than
// atLeast, so a missing record shows up in the caller's comparison.
QStringList TestGlobalApp::clickRecords(int atLeast)
{
    QStringList records;
    QElapsedTimer clock;
    clock.start();
    do {
        // Each round reads the whole journal again, so without this a record would be listed once
        // per round.
        records.clear();
        for (const QJsonValue &value : m_sim.requests()) {
            const QJsonObject entry = value.toObject();
            if (entry.value("path").toString() == "/statistics.do"
                && entry.value("query").toString() == "systemName=saas_pcclient_btnclick")
                records << entry.value("body").toString().mid(kCommon.size() + 1);
        }
        if (records.size() >= atLeast)
            break;
        // qWait keeps the event loop turning, so requests the client still has under way can
        // progress.
        QTest::qWait(30);
    } while (clock.elapsed() < 5000);
    return records;
}

QStringList TestGlobalApp::pageTypes(const QString &name, int atLeast)
{
    // The name is escaped and tied to the end of the page value: for pfA, "page=x_pfA&type=1&st=5"
    // gives "1". Records of other pages in the journal do not match.
    const QRegularExpression page("^page=[^&]*_" + QRegularExpression::escape(name) + "&type=(\\d)&st=\\d+$");
    QStringList types;
    QElapsedTimer clock;
    clock.start();
    do {
        types.clear();
        for (const QJsonValue &value : m_sim.requests()) {
            const QJsonObject entry = value.toObject();
            if (entry.value("path").toString() != "/statistics.do"
                || entry.value("query").toString() != "systemName=saas_pcclient_pagflow")
                continue;
            const QRegularExpressionMatch m = page.match(entry.value("body").toString().mid(kCommon.size() + 1));
            if (m.hasMatch())
                types << m.captured(1);
        }
        // With atLeast 0 this ends after the first read, so a caller that expects nothing has to
        // wait by itself.
        if (types.size() >= atLeast)
            break;
        QTest::qWait(30);
    } while (clock.elapsed() < 5000);
    // Arrival order is not part of the check; expected lists must therefore be written in sorted
    // order.
    types.sort();
    return types;
}

void TestGlobalApp::initTestCase()
{
    // Comes first because the addresses written to the configuration are read from the running
    // simulator.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    mftest::writeConfig({{"Login/ServUrl", m_sim.httpUrl().toString()}, {"Login/DcLogUrl", m_sim.httpUrl().toString()}});
    CHttpClient::getInstance()->SetDcLogComPara(kCommon);
    // The cast holds only because main() builds a GlobalApplication; a plain QApplication would
    // make it invalid.
    static_cast<GlobalApplication *>(qApp)->setMainWnd(&m_main);
    m_dlg.setObjectName("dlg");
    m_frame = new QFrame(&m_dlg);
    m_frame->setObjectName("frm");
}

// Qt Test runs this before every test function and every data row. The tests compare whole record
// lists and press counts, so nothing may be left from the row before.
void TestGlobalApp::init()
{
    QVERIFY(m_sim.reset());
    m_main.presses = 0;
}

void TestGlobalApp::buttonRecords()
{
    auto *chk = new QCheckBox(m_frame);
    chk->setObjectName("chk");
    auto *btn = new QPushButton(m_frame);
    btn->setObjectName("btn");

    press(chk, Qt::LeftButton, Qt::LeftButton); // unticked: the click ticks it
    QCOMPARE(clickRecords(1), QStringList{"btn=dlg_frm_chk&state=1"});
    // A press without a release does not toggle the box, so it is ticked here. The next press then
    // records the state a full click would lead to: 0.
    chk->setChecked(true);
    press(chk, Qt::LeftButton, Qt::LeftButton);
    press(btn, Qt::LeftButton, Qt::LeftButton);
    QStringList records = clickRecords(3);
    // The journal still holds the first record, which makes three, and separate requests may
    // arrive in either order.
    records.sort();
    QCOMPARE(records, (QStringList{"btn=dlg_frm_btn&state=1", "btn=dlg_frm_chk&state=0", "btn=dlg_frm_chk&state=1"}));
    QCOMPARE(m_main.presses, 3);
    delete chk;
    delete btn;
}

void TestGlobalApp::pressesWithoutRecords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("mainPresses");
    // Without a name, the press does not even reach the main window's slot. The two named rows do
    // reach it, but make no record because the left button is not the only one held.
    QTest::newRow("unnamed button") << "" << int(Qt::LeftButton) << int(Qt::LeftButton) << 0;
    QTest::newRow("right button") << "named" << int(Qt::RightButton) << int(Qt::RightButton) << 1;
    QTest::newRow("left and right held") << "named" << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton)
                                         << 1;
}

void TestGlobalApp::pressesWithoutRecords()
{
    QFETCH(QString, name);
    QFETCH(int, button);
    QFETCH(int, buttons);
    QFETCH(int, mainPresses);

    QPushButton quiet(m_frame);
    quiet.setObjectName(name);
    press(&quiet, Qt::MouseButton(button), Qt::MouseButtons(buttons));
    // Checked before the marker is pressed, since that press would add one to the count.
    QCOMPARE(m_main.presses, mainPresses);
    // A named press afterwards: once its record is in, the one before would be too.
    QPushButton marker(m_frame);
    marker.setObjectName("marker");
    press(&marker, Qt::LeftButton, Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(clickRecords(1), QStringList{"btn=dlg_frm_marker&state=1"});
}

void TestGlobalApp::tabRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("delivered");
    // A plain Tab gets through only when the field's name and its parent's name both fit; the rows
    // below break one condition at a time.
    QTest::newRow("password field") << "passwd_edit" << "passwdCtrlFrame" << int(Qt::NoModifier) << true;
    QTest::newRow("account field") << "usernamecombo" << "userCtrlFrame" << int(Qt::NoModifier) << true;
    QTest::newRow("Ctrl+Tab in the password field") << "passwd_edit" << "passwdCtrlFrame" << int(Qt::ControlModifier)
                                                    << false;
    QTest::newRow("password field in another frame") << "passwd_edit" << "frm" << int(Qt::NoModifier) << false;
    QTest::newRow("any other named field") << "search_edit" << "frm" << int(Qt::NoModifier) << false;
}

void TestGlobalApp::tabRule()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(int, modifiers);
    QFETCH(bool, delivered);

    QFrame parent;
    parent.setObjectName(parentName);
    QLineEdit edit(&parent);
    edit.setObjectName(name);
    KeyCounter counter;
    // An object's event filter runs before the object's own handler, so a count of 0 means the
    // application object stopped the key earlier.
    edit.installEventFilter(&counter);
    key(&edit, Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(counter.keys, delivered ? 1 : 0);
    // Shift+Tab arrives as Backtab and is never held back.
    key(&edit, Qt::Key_Backtab, Qt::ShiftModifier);
    // The counter is not reset: 1 + 1 where Tab was delivered, 0 + 1 where it was held back.
    QCOMPARE(counter.keys, delivered ? 2 : 1);
}

void TestGlobalApp::pageFlow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("events"); // S show, H hide, C close, D destroy
    QTest::addColumn<QStringList>("types");
    // Traced: S gives 1, S gives 1, H gives 2, and C gives nothing because no show came since the
    // hide. In the next row H and C precede any show, so only S counts.
    QTest::newRow("dialog shown twice, hidden, closed") << "pfA" << true << "SSHC" << QStringList{"1", "1", "2"};
    QTest::newRow("dialog hidden before it was shown") << "pfB" << true << "HCS" << QStringList{"1"};
    QTest::newRow("dialog shown, then destroyed") << "pfC" << true << "SD" << QStringList{"1", "2"};
    QTest::newRow("named child widget") << "pfD" << false << "SHC" << QStringList{};
    QTest::newRow("unnamed dialog") << "" << true << "SHC" << QStringList{};
}

// Window pages: one shown record per show, one hidden record for the first
// hide, close or destroy after a show.
void TestGlobalApp::pageFlow()
{
    QFETCH(QString, name);
    QFETCH(bool, window);
    QFETCH(QString, events);
    QFETCH(QStringList, types);
    QWidget *page = window ? static_cast<QWidget *>(new QDialog) : new QWidget(m_frame);
    page->setObjectName(name);
    for (const QChar e : events) {
        const QEvent::Type type = e == 'S' ? QEvent::Show
            : e == 'H'                     ? QEvent::Hide
            : e == 'C'                     ? QEvent::Close
                                           : QEvent::Destroy;
        QEvent event(type);
        // The events are only sent, so the page is never really shown or destroyed and stays valid
        // until the delete below.
        QApplication::sendEvent(page, &event);
    }
    // Where no types are expected this reads the journal once and returns; the second comparison,
    // after the wait, is what catches a late record.
    QCOMPARE(pageTypes(name, types.size()), types);
    QTest::qWait(200); // and nothing more comes
    QCOMPARE(pageTypes(name, types.size()), types);
    delete page;
}

// Escape in a named field records its parent's name; the key still arrives.
void TestGlobalApp::escapeRecord()
{
    auto *edit = new QLineEdit(m_frame);
    edit->setObjectName("edt");
    KeyCounter counter;
    edit->installEventFilter(&counter);
    key(edit, Qt::Key_Escape);
    QCOMPARE(counter.keys, 1);
    QCOMPARE(clickRecords(1), QStringList{"btn=frm_KeyEscape&state=1"});
    delete edit;
}

// Qt's standard buttons and dialogs speak Chinese like the rest.
void TestGlobalApp::qtTextsInChinese()
{
    if (!QFileInfo::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"))
        TAVLO_SKIP_OR_FAIL("needs Qt's Chinese translations (apt-get install qttranslations5-l10n)");
    QVERIFY(GlobalApplication::installQtTranslations());
    // Built after the translators are installed, so its buttons are created with the Chinese
    // texts.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
}

// Written out because the tests need a GlobalApplication, and the home folder must be isolated
// before that is built. Locals are destroyed in reverse order: the test object with its widgets
// goes first, then the application, then the temporary home.
int main(int argc, char **argv)
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    GlobalApplication app(argc, argv);
    TestGlobalApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mf_globalapp.moc"
