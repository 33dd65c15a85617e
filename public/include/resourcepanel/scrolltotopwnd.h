#pragma once

// CScrollToTopWnd: the small badge that floats over a paged list: at rest it
// shows the page counter ("3/7"); under the mouse it becomes an arrow that
// takes the list back to its top. GUI thread; a child of its list.

#include <QImage>
#include <QWidget>

namespace Ui {
class ScrollToTopWnd;
}

class CScrollToTopWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CScrollToTopWnd(QWidget *parent = nullptr);
    ~CScrollToTopWnd() override;

    void setPageText(const QString &text);
    QString pageText() const;

signals:
    void ScrollToTopSignal();

public slots:
    void OnToTopBtnClicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setFrameBackground(const char *color, int alpha);

    Ui::ScrollToTopWnd *ui;
    int m_frameAlpha = 0;
    // The glow under the frame, and the frame and state it was made for.
    QImage m_shadow;
    QRect m_shadowFrame;
    int m_shadowAlpha = -1;
};
