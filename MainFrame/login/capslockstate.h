#pragma once

// Whether Caps Lock is on, as the X server's keyboard indicators tell; false
// on any other platform (offscreen). GUI thread only.
bool capsLockOn();
