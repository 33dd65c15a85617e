#pragma once

// The forms name the Windows fonts "Microsoft YaHei" / "微软雅黑" (and SimSun
// for a few texts). UiFont_Install maps those family names to an installed CJK
// font, once per process. Call it on the GUI thread right after the
// QApplication is built, before the first window. Returns the family used, or
// an empty text when no CJK font is installed.

#include <QString>

#if defined(UIFONT_LIBRARY)
#define UIFONT_EXPORT __attribute__((visibility("default")))
#else
#define UIFONT_EXPORT
#endif

UIFONT_EXPORT QString UiFont_Install();
