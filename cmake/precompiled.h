// The Qt and standard headers most sources include, compiled once for the
// tree's libraries and programs and once for its tests (cmake/TavloTargets.cmake).
// No header here reads which Qt modules a target links (Qt Test's qtest.h
// reads QT_WIDGETS_LIB and QT_GUI_LIB, and is not here), so the one compiled
// header serves targets of every set of modules; a target that does not link
// the widgets sees their declarations and uses none. Nor does it hold
// QGuiApplication or QApplication: each defines qApp again, as a cast to its
// own class, which code whose application is a lesser one must not get.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
