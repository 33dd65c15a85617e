#pragma once

// WebWnd: the launcher's window around one web page, keyed by its opener.
// This build has no web engine: the window shows the page's address (or its
// loading or failure view) in place of the page, keeps the scripts the
// program runs in the page, and lets the script bridge be driven by hand
// (its JsContext child "context" or sigRecvWebPageMsg). GUI thread only;
// openers create it without a parent and delete it themselves.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

class JsContext;
class QCheckBox;
class QLabel;
class QPushButton;

class WebWnd : public QDialog
{
    Q_OBJECT
public:
    explicit WebWnd(QWidget *parent = nullptr);
    ~WebWnd() override;

    // Sets up the script bridge (once, before the first load).
    void initWebChannel();
    // Keeps the key; "regWeb" with an address holding "index.html" shows the
    // local file, any other address is shown as it is (empty: nothing). With
    // bPlainReload false a reload adds the current Token and "&from=pc".
    void loadUrl(QString strKey, QString strUrl, bool bPlainReload);
    void showMaxWnd();
    // Runs recvMessage('<msg>') in the page; nothing without a bridge.
    void sendMsgToWebPage(QString msg);
    // 0 reload, 1 the loading view, 2 the failure view.
    void showPageOrReload(int kind);

    QString key() const { return m_strKey; }
    // The address of the page shown now.
    QUrl pageUrl() const { return m_pageUrl; }
    // The scripts run in the page so far (there is no page to run them in).
    QStringList runScripts() const { return m_runScripts; }

signals:
    void sigRecvWebPageMsg(QString strMsg);
    void sig_clsClk(QString strKey);

private slots:
    void slot_maxBtnClicked();
    void slot_clsBtnClicked();
    void slot_revWebPageMsg(QString strMsg);

private:
    void showAddress(const QUrl &url);

    QPushButton *m_pMinBtn;     // children of the window
    QCheckBox *m_pMaxBtn;
    QPushButton *m_pCloseBtn;
    QLabel *m_pPageLabel;
    JsContext *m_pContext = nullptr; // child of the window once the bridge exists
    QString m_strKey;
    QString m_strLoadedUrl;     // address as given to loadUrl
    bool m_bPlainReload = false;
    QUrl m_pageUrl;
    QStringList m_runScripts;
    QSize m_normalSize = QSize(1386, 788);
    QRect m_normalGeometry;
};
