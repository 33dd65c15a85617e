#pragma once

// Today's local date as the alarm filter and its calendar see it. Tests may
// fix it; an invalid date returns to the system clock. GUI thread only.

#include <QDate>

QDate AlarmViews_Today();
void AlarmViews_SetToday(const QDate& date);
