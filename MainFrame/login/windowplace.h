#pragma once

class QRect;
class QWidget;

// Where the sign-in's small windows open. A window manager may place the
// sign-in window itself without Qt learning where (its geometry stays at the
// screen's corner), so the place is read from the X server; the box is also
// made transient for the window, so that a window manager keeps it over it.

// The window's rectangle on the screen as the display has it.
QRect WindowOnScreen(QWidget *window);

// Ties the box to the window and moves it so that its centre lies over the
// window's centre (top-left corner at the window's place plus half the
// difference of the two sizes, each axis rounded toward zero).
void PlaceOverWindow(QWidget *box, QWidget *window);
