#include "patchpilot.h"

PatchPilot::PatchPilot()
{
    registerUpdateRecordTypes();
    setObjectName(QStringLiteral("PatchPilot"));
}

PatchPilot::~PatchPilot() = default;
