#pragma once

class QWidget;

// The shadow of the launcher's pop-ups on their inner panel: blur 18, colour
// (27, 27, 31, 36), offset (0, 4).
void SetPopupShadow(QWidget *panel);
