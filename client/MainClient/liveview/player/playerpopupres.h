#pragma once

// The images of the play window's tool bar and pop-ups live in a resource
// bundle of this static part; a static library's bundle must be registered
// by hand before its first use. Idempotent; GUI thread.
void initPlayerPopupResources();
