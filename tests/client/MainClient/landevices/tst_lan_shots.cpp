// Pictures (tests/artifacts) of the loading window and the LAN password dialog.
#include "loadwin.h"
#include "testpaths.h"
#include "netconfigwnd.h"
#include "passwdinputwnd.h"

#include <QDir>
#include <QLabel>
#include <QTest>

namespace {

// The folder is created on demand. The result is false when the widget yields a null image or the
// file cannot be written, so callers can wrap the call in QVERIFY.
bool save(QWidget* w, const QString& name)
{
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    const QImage img = w->grab().toImage();
    return !img.isNull() && img.save(dir + "/" + name);
}

// Pixels clearly darker than the white window: text and icons.
int darkPixels(const QImage& img)
{
    int n = 0;
    // The comparison adds 1 for each pixel whose grey value is 0 to 159, and 0 for 160 to 255; a
    // null image has no rows and gives 0.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) < 160;
    return n;
}

} // namespace

// The owner the dialogs follow.
class Owner : public QWidget
{
    Q_OBJECT
signals:
    void HideWndSignal();
    void ShowWndSignal();
    void MainWndPosChanged();
    void WndSizeChangedSignal();
};

class TestLanShots : public QObject
{
    Q_OBJECT
private slots:
    void loadWinPages()
    {
        Owner owner;
        owner.resize(900, 600);
        owner.show();
        LoadWin* win = new LoadWin;
        // The stack owner takes the heap window over here and deletes it at the end of the scope,
        // also when a QVERIFY returns early. A child added to a parent already on screen stays
        // hidden until its own show().
        win->setParent(&owner);
        win->move(260, 170);
        win->ShowLoadingPage();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // Counted now because ShowErrorPage replaces this page; the check waits until both
        // pictures are saved, so a low count still leaves them to look at.
        const int loading = darkPixels(win->grab().toImage());
        QVERIFY(save(win, "lan_loadwin_loading.png"));
        win->ShowErrorPage();
        QVERIFY(save(win, "lan_loadwin_timeout.png"));
        QVERIFY(loading > 50);
        QVERIFY(darkPixels(win->grab().toImage()) > 50);
    }

    void networkDialog()
    {
        Owner owner;
        owner.resize(900, 600);
        owner.show();
        // Declared after owner and therefore destroyed before it, so owner never gets to delete a
        // stack object.
        CNetConfigWnd dlg(&owner, &owner);
        dlg.SetIpAddress("127.0.0.20");
        dlg.SetIpGateWay("127.0.0.1");
        dlg.SetIpSubnetMask("255.0.0.0");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(save(&dlg, "lan_netconfig.png"));
        dlg.OnOkBtnClicked(); // no device: the failure line
        QVERIFY(save(&dlg, "lan_netconfig_failed.png"));
        QVERIFY(darkPixels(dlg.grab().toImage()) > 50);
    }

    void passwordDialog()
    {
        Owner owner;
        owner.resize(900, 600);
        owner.show();
        CPasswdInputWnd dlg(&owner, &owner);
        dlg.SetErrLabVisible(false);
        dlg.SetHintText("设备已加密，请输入设备密码进行高级设置");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(save(&dlg, "lan_passwd.png"));
        // Called after the first picture, so the two files show the dialog without and with the
        // error.
        dlg.ShowPasswdErr();
        QVERIFY(save(&dlg, "lan_passwd_error.png"));
        QVERIFY(dlg.IsPasswdErrShown());
    }
};

QTEST_MAIN(TestLanShots)
#include "tst_lan_shots.moc"
