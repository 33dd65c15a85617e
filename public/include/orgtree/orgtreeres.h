#pragma once

// Registers the images of the tree and dialog widgets (orgtree.qrc). A static
// library's resource object is only linked in when something refers to it, so
// every widget constructor here calls this. GUI thread; calling it again is
// harmless.
void OrgTree_InitResources();
