#pragma once

// Registers the images of the host's forms (mainclient.qrc). A static
// library's resource object is only linked in when something refers to it, so
// the window and the message box call this before they build their forms.
// GUI thread; calling it again is harmless.
void Host_InitResources();
