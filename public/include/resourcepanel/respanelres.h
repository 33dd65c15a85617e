#pragma once

// Registers the panel's images (resourcepanel.qrc). A static library's
// resource object is only linked in when something refers to it, so every
// widget constructor here calls this. GUI thread; calling it again is harmless.
void ResPanel_InitResources();
