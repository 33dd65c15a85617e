// The library's own source: it reaches the module widget, so that the linker
// takes the widget's objects (and all they use) out of the static parts.

#include "livewall.h"

namespace {
__attribute__((used)) const QMetaObject *const g_pLiveWallMeta = &CLiveWall::staticMetaObject;
}
