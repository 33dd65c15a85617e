#pragma once

// BigPicWgt: the big picture of one alarm laid over the host's whole window:
// a dark veil, the picture stretched over a large area in the middle (or a
// 314 x 176 placeholder) and a close button above its top-right corner. The
// close button tells the host window (WM_MODAL_DLG_STATE, wParam 10, lParam 1)
// and hides the viewer; no key closes it. Given the picture's file, it
// decodes it on the picture pool at the size it draws it, and drops it when
// closed. The module places it, shows it and
// keeps it for its whole life. GUI thread only.

#include <QDialog>
#include <QPixmap>

namespace Ui {
class BigPicWgt;
}

class BigPicWgt : public QDialog
{
    Q_OBJECT
public:
    explicit BigPicWgt(QWidget* parent = nullptr);
    ~BigPicWgt() override;

    // The picture page with the pixmap, stretched over the picture area.
    void SetPixmap(QPixmap pixmap);
    // The picture page with preview until file, decoded at the picture
    // area's size, replaces it.
    void SetPicture(QPixmap preview, QByteArray file);
    // The placeholder page; the style sheet names its 314 x 176 picture.
    void ShowStyledPic(QString styleSheet);
    // The host window the close button tells; 0 for none.
    void SetParentWnd(int hWnd) { m_hParentWnd = hWnd; }
    void SetHostWnd(int hWnd) { SetParentWnd(hWnd); }

signals:
    void sigFocOut();

public slots:
    void slot_clkClsBtn();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void DecodeAtSize();

    Ui::BigPicWgt* ui;
    qint32 m_hParentWnd = 0;
    QByteArray m_file;    // the picture shown, while open
    QSize m_decodedSize;  // the size m_file was last decoded at
    quint64 m_nDecodeGen = 0; // results of older decodes are dropped
};
