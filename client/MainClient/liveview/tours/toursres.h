#pragma once

// Registers the images of the tour widgets (tours.qrc). A static library's
// resource object is only linked in when something refers to it, so every
// tour widget's constructor calls this. GUI thread; calling it again is
// harmless.
void Tours_InitResources();
