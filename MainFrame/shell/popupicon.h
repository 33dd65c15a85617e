#pragma once

#include <QString>

// Style sheet of the icon label of the dialog and the tip for an icon type:
// 0 and 1 hint, 2 error, 3 correct; empty for any other (the form's hint).
QString PopupIconStyle(int iconType);
