/*
 * Sits in front of Qt's event delivery and derives usage records from the object names and class
 * names of the widgets that receive events. notify first lets uninteresting events through, then
 * builds a key from the top window, parent and receiver names, hands a text to SendRecord and
 * finally passes the event on to Qt, unless it swallows a Tab. A page shown puts its key into
 * m_mapShownPages, and the first hide, close or destroy takes it out again, which pairs the
 * opening and closing records. The constructor must run before setMainWnd and
 * installQtTranslations, since both rely on a living application object.
 */
#include "globalapplication.h"

#include "desktopwindows.h"
#include "httpclient.h"
#include "programstart.h"
#include "uifont.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QTranslator>
#include <QWidget>

namespace {

const char kBtnClick[] = "saas_pcclient_btnclick";
const char kPageFlow[] = "saas_pcclient_pagflow";

// An empty name counts as skipped, which limits the records, the Tab rule and sigMousePress to
// named objects. The match is exact and case-sensitive; qtooltip_label is the name Qt gives its
// own tooltip label.
bool IsSkippedName(const QString& name)
{
    static const char* const kSkipped[] = {"MainClientClass",     "LiveWallClass",        "RecallViewClass",
                                           "AlertDeskClass",      "LocalDevManagerClass", "qtooltip_label"};
    if (name.isEmpty())
        return true;
    for (const char* s : kSkipped) {
        if (name == QLatin1String(s))
            return true;
    }
    return false;
}

// Both names must fit, so renaming a field or its frame in the form makes Tab stop working there.
bool IsSignInField(const QString& name, const QString& parentName)
{
    return (name == QLatin1String("usernamecombo") && parentName == QLatin1String("userCtrlFrame"))
        || (name == QLatin1String("passwd_edit") && parentName == QLatin1String("passwdCtrlFrame"))
        || (name == QLatin1String("authcode_edit") && parentName == QLatin1String("authCodeFrame"));
}

// A named window, dialog or sub-window.
bool IsPage(QObject* receiver, const QString& name)
{
    if (name.isEmpty() || !receiver->isWidgetType())
        return false;
    // The mask covers the bits of Qt::Window (0x01), Qt::Dialog (0x03) and Qt::SubWindow (0x12).
    // Popups and tool windows also carry the 0x01 bit and pass; a plain child widget has none of
    // these bits and fails.
    return (static_cast<QWidget*>(receiver)->windowFlags() & 0x13) != 0;
}

QString TopName(QObject* receiver)
{
    return receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window()->objectName() : QString();
}

QString Now()
{
    return QString::number(QDateTime::currentDateTime().toTime_t());
}

} // namespace

// beforeApplication runs while the base class argument is evaluated, so it finishes before
// QApplication exists. Qt keeps the reference to argc, which must outlive this object.
GlobalApplication::GlobalApplication(int& argc, char** argv)
    : QApplication(ProgramStart::beforeApplication(argc, argv), argv)
{
    ProgramStart::afterApplication();
    UiFont_Install();
    DesktopWindows::install(DesktopWindows::Opaque | DesktopWindows::TaskBar | DesktopWindows::Placement);
    // Icons and pictures loaded by name take their name@2x file where the
    // screen has twice the pixels or more.
    setAttribute(Qt::AA_UseHighDpiPixmaps, true);
}

GlobalApplication::~GlobalApplication() = default;

// The slot is looked up by name at run time, so a missing slot shows only as a Qt warning. Each
// call adds a connection: calling twice with one widget runs its slot twice per press.
void GlobalApplication::setMainWnd(QWidget* mainWnd)
{
    m_pMainWnd = mainWnd;
    connect(this, SIGNAL(sigMousePress()), mainWnd, SLOT(slotTopLevMousePress()));
}

void GlobalApplication::SendRecord(const QString& kind, const QString& text)
{
    // The argument order turns round here: the text goes first, the kind second.
    CHttpClient::getInstance()->HttpUpLoadDcLog(text, kind, 1);
}

bool GlobalApplication::notify(QObject* receiver, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Timer || type == QEvent::Resize)
        return QApplication::notify(receiver, event);
    const QMetaObject* meta = receiver ? receiver->metaObject() : nullptr;
    if (!meta)
        return QApplication::notify(receiver, event);
    const QString className = QString::fromLatin1(meta->className());
    // Qt hands input to its native window object, such as QWidgetWindow, and then to the widget as
    // a second event. Dropping the first keeps one click to one record. Widget classes with this
    // ending, QMainWindow among them, are left out too.
    if (className.endsWith(QLatin1String("Window")))
        return QApplication::notify(receiver, event);

    QString name;
    QString parentName;
    // For UpdateTask both names stay empty, so IsPage turns it down and it yields no page record.
    if (className != QLatin1String("UpdateTask")) {
        name = receiver->objectName();
        if (IsSkippedName(name))
            return QApplication::notify(receiver, event);
        if (receiver->parent())
            parentName = receiver->parent()->objectName();
    }

    // Records are made before the event is delivered, because the handler may change the button's
    // state or delete the receiver.
    switch (type) {
    case QEvent::KeyPress: {
        const QKeyEvent* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            SendRecord(QLatin1String(kBtnClick),
                       QStringLiteral("btn=") + parentName + QStringLiteral("_KeyEscape&state=1"));
        } else if (key->key() == Qt::Key_Tab) {
            if (!IsSignInField(name, parentName))
                return true; // no focus moves by Tab between named widgets
            if (key->modifiers() == Qt::ControlModifier)
                return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        if (m_pMainWnd)
            emit sigMousePress();
        // buttons() holds all buttons now down, so a left press with the right button held gives
        // no record. sigMousePress above goes out for any button.
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::LeftButton)
            break;
        const QString btn = QStringLiteral("btn=") + TopName(receiver) + QLatin1Char('_') + parentName
            + QLatin1Char('_') + name;
        // The class name is compared exactly, so a subclass of QPushButton with its own Q_OBJECT
        // gives no record. Button ok in frame bar of window Login sends
        // "btn=Login_bar_ok&state=1".
        if (className == QLatin1String("QPushButton")) {
            SendRecord(QLatin1String(kBtnClick), btn + QStringLiteral("&state=1"));
        } else if (className == QLatin1String("QCheckBox") || className == QLatin1String("QRadioButton")) {
            // The state the box will have after this click.
            const bool checked = static_cast<QAbstractButton*>(receiver)->isChecked();
            SendRecord(QLatin1String(kBtnClick),
                       btn + (checked ? QStringLiteral("&state=0") : QStringLiteral("&state=1")));
        }
        break;
    }
    case QEvent::Show:
        if (IsPage(receiver, name)) {
            QMutexLocker lock(&m_statisticsMutex);
            const QString st = Now();
            // A parentless page named Login is its own top window and gets the key "Login__Login".
            // Hiding must build the same key, so names must not change while a page is shown.
            const QString key = TopName(receiver) + QLatin1Char('_') + parentName + QLatin1Char('_') + name;
            m_mapShownPages.insert(key, 1);
            // Sent under the lock so that records follow the order of the map changes. QMutex is
            // not recursive: nothing called from here may show or hide a named page synchronously.
            SendRecord(QLatin1String(kPageFlow), QStringLiteral("page=") + key + QStringLiteral("&type=1&st=") + st);
        }
        break;
    case QEvent::Destroy:
    case QEvent::Hide:
    case QEvent::Close:
        if (IsPage(receiver, name)) {
            QMutexLocker lock(&m_statisticsMutex);
            const QString st = Now();
            const QString key = TopName(receiver) + QLatin1Char('_') + parentName + QLatin1Char('_') + name;
            // Closing a page can bring Close, Hide and Destroy in turn; only the first finds the
            // key, so one record results.
            if (m_mapShownPages.remove(key) > 0)
                SendRecord(QLatin1String(kPageFlow),
                           QStringLiteral("page=") + key + QStringLiteral("&type=2&st=") + st);
        }
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

bool GlobalApplication::installQtTranslations()
{
    // "qt_zh_CN" names the catalogues of Qt's modules (qtbase and the others).
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // Installing does not transfer ownership; the application, as parent, deletes the translator.
    return QCoreApplication::installTranslator(translator);
}
