#pragma once

// Registers the images of the camera selection widgets (camselect.qrc); every
// widget constructor of the part calls it. GUI thread; repeated calls are harmless.
void CamSelect_InitResources();
