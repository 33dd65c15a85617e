#pragma once

// The fourteen split layouts of the live view's grid of 25 play windows: five
// regular ones ("1x1" ... "5x5") and nine with large windows ("1+5" ...
// "1+16"). A layout is a square grid of `grid` rows and columns holding its
// first `count` windows at fixed cells. Pure data; any thread.

#include <QString>
#include <QStringList>
#include <QVector>

struct SPLIT_CELL
{
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
};

struct SPLIT_LAYOUT
{
    int id = -1; // the chooser's button id, 0 to 13
    QString name;
    int grid = 0;
    int count = 0;
    QVector<SPLIT_CELL> cells; // one per window, in window order
};

class CSplitLayout
{
public:
    static constexpr int kLayoutCount = 14;
    static constexpr int kMaxWindows = 25;
    static constexpr int kMaxGrid = 5;

    // The names in chooser order (ids 0 to 13).
    static QStringList names();
    // The layout of that name; false for a name that is none of the fourteen.
    static bool byName(const QString &name, SPLIT_LAYOUT *layout);
    // The layout of a chooser id; false outside 0 to 13.
    static bool byId(int id, SPLIT_LAYOUT *layout);
};
