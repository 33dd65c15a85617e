#pragma once

// BigPicWgt: the big picture of an alarm, a top-level window laid over the
// host window. Its close button tells the host (2052, wParam 10, lParam 1).
// GUI thread only.

#include <QPixmap>
#include <QWidget>

class QLabel;

class BigPicWgt : public QWidget
{
    Q_OBJECT
public:
    explicit BigPicWgt(QWidget* parent = nullptr);

    void SetPixmap(const QPixmap& pixmap);
    void ShowStyledPic(const QString& styleSheet);
    void SetHostWnd(quintptr hwnd) { m_hHostWnd = hwnd; }
    // The close button's work.
    void CloseBigPic();

private:
    QLabel* m_pPicture = nullptr;
    quintptr m_hHostWnd = 0;
};
