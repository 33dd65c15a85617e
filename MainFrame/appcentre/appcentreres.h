#pragma once

// Registers the application centre's compiled-in images (they live in a
// static part); any number of calls, GUI thread.
void AppCentre_InitResources();
