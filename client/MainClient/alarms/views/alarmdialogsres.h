#pragma once

// Registers the images of the alarm module's dialogs and overlays
// (alarmdialogs.qrc); each of their constructors calls it. GUI thread;
// repeated calls are harmless.
void AlarmDialogs_InitResources();
