#pragma once

// WebWnd: the launcher's frameless window around one web page (WebPage),
// with a drop shadow and a title bar (minimise, maximise/restore, close). It
// carries the key its opener gave with loadUrl; the close button hides the
// window and reports that key, and the opener decides whether to delete it.
// Maximised means covering the screen's available area with no shadow band;
// the window system is never asked to maximise it. The title bar and the
// page's navigation bar drag it. GUI thread only; openers create it without
// a parent and delete it themselves.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

class WebPage;

namespace Ui {
class WebWnd;
}

class WebWnd : public QDialog
{
    Q_OBJECT
public:
    explicit WebWnd(QWidget *parent = nullptr);
    ~WebWnd() override;

    // Keeps the key (also the page's refresh key) and loads the address;
    // with bPlainReload true the reload step reloads the page unchanged.
    void loadUrl(QString strKey, QString strUrl, bool bPlainReload);
    void showMaxWnd();
    // 0 runs the page's reload step and shows the page; others show that page
    // of the page's stack (1 loading, 2 refresh failed).
    void showPageOrReload(int nPage);
    // Sets up the script bridge of the page (once, before the first load).
    void initWebChannel();
    // Runs recvMessage with the text in the page; nothing without a bridge.
    void sendMsgToWebPage(QString strMsg);

    QString key() const { return m_strKey; }
    // The address of the page shown now.
    QUrl pageUrl() const;
    WebPage *page() const;

signals:
    void sig_clsClk(QString strKey);
    void sigRecvWebPageMsg(QString strMsg);

private slots:
    void slot_maxBtnClicked();
    void slot_clsBtnClicked();
    void slot_revWebPageMsg(QString strMsg);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The title bar and the page's navigation bar below it, in window coordinates.
    QRect dragArea() const;
    QRect screenArea(bool available) const;

    static const int kNoResize = 8;

    Ui::WebWnd *ui;
    int m_nPressed = 0;
    int m_nResizeDir = kNoResize;
    bool m_bDrag = false;
    QPoint m_dragOffset;
    const QSize m_normalSize{1386, 788};
    QRect m_normalGeometry;
    QString m_strKey;
};
