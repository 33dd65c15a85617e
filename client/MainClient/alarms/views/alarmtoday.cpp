/*
 * Keeps one static date, invalid at start, so the clock answers until a test sets it.
 */
#include "alarmtoday.h"

static QDate s_fixedToday; // GUI thread only

QDate AlarmViews_Today()
{
    return s_fixedToday.isValid() ? s_fixedToday : QDate::currentDate();
}

void AlarmViews_SetToday(const QDate& date)
{
    s_fixedToday = date;
}
