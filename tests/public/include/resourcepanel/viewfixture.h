#pragma once

// Cameras for the view and panel tests.

#include "resourcerecords.h"

#include <QScrollBar>
#include <QAbstractItemView>
#include <QCoreApplication>

#include <string>
#include <vector>

inline CAMERA_INFORMATION testCamera(int id, int status = 1, bool trust = false, const std::string &name = std::string())
{
    CAMERA_INFORMATION c;
    c.id = id;
    c.status = status;
    c.isTrust = trust;
    c.deviceSerial = "TV" + std::to_string(100000 + id);
    c.channelNo = 1;
    c.cloudStatus = 1;
    c.channelName = name.empty() ? "摄像机 " + std::to_string(id) : name;
    return c;
}

inline std::vector<CAMERA_INFORMATION> testPage(int firstId, int count)
{
    std::vector<CAMERA_INFORMATION> page;
    for (int i = 0; i < count; ++i)
        page.push_back(testCamera(firstId + i));
    return page;
}

// Lets the view lay out its items, so that its scroll bar knows its range.
inline void settleView(QAbstractItemView *view)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    Q_UNUSED(view);
}

// Moves the scroll bar to its end so that the view sees the bottom reached.
inline void reachBottom(QAbstractItemView *view)
{
    settleView(view);
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
}
