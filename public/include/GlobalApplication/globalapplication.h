#pragma once

// GlobalApplication: the host program's application object. It watches every
// event and turns button clicks, the Esc key and pages being shown and closed
// into usage records for the data collection (through the host's
// CHttpClient); it swallows Tab on named widgets outside the sign-in fields,
// and reports mouse presses on named widgets to the main window. It starts
// the program as every program of the system starts (programstart.h).
//
// notify runs on the thread that delivers each event; records come from
// widgets, so from the GUI thread. The statistics mutex guards the map of
// shown pages.

#include <QApplication>
#include <QMap>
#include <QMutex>
#include <QString>

class QWidget;

class GlobalApplication : public QApplication
{
    Q_OBJECT
public:
    GlobalApplication(int& argc, char** argv);
    ~GlobalApplication() override;

    // Connects sigMousePress() to the widget's slot slotTopLevMousePress(),
    // which it must declare. The widget is not owned.
    void setMainWnd(QWidget* mainWnd);

    bool notify(QObject* receiver, QEvent* event) override;

    // Qt's own texts (standard dialogs and buttons, context menus) in Chinese
    // like the rest of the program, from the system's Qt translations. False
    // when those are not installed: the texts stay English.
    static bool installQtTranslations();

signals:
    void sigMousePress();

private:
    void SendRecord(const QString& kind, const QString& text);

    QWidget* m_pMainWnd = nullptr;
    QMutex m_statisticsMutex;         // guards m_mapShownPages and page records
    QMap<QString, int> m_mapShownPages; // page key -> 1 while its closed record is due
};
