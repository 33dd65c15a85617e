#pragma once

class QString;
class QWidget;

// The shadow of the launcher's pop-ups on their inner panel: blur 18, colour
// (27, 27, 31, 36), offset (0, 4).
void SetPopupShadow(QWidget *panel);

// The frame of the launcher's small windows: a frameless dialog, modal to its
// window, with a transparent back round its inner panel, which casts the
// pop-up shadow.
void SetPopupFrame(QWidget *window, QWidget *panel);

// Centres the window over its owner's window (its top-left at the owner's
// plus half the difference of the sizes), or over the work area of its screen
// while it has no shown owner; call as it shows. A window moved before it
// showed stays where it was put. Qt's own placing of a dialog
// allows for a window manager's frame, which these frameless windows lack, and
// puts them 10 pixels left of and 40 above the centre.
void CentreOverOwner(QWidget *window);

// Names a pop-up for its caller: the panel objName, the window objName + "Frm";
// an empty name leaves both.
void NamePopup(QWidget *window, QWidget *panel, const QString &objName);
