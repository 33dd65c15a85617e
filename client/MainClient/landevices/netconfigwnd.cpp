/*
 * Runs the dialog that edits a camera's IPv4 address, gateway and subnet mask, each as a row of
 * four one-octet edits. The opener fills the rows and hands over the device record and password
 * before the user confirms; without a record nothing is sent. Confirming joins the rows, checks
 * them, adds the record's other settings and passes the block to the discovery manager on a
 * worker, whose result picks the text shown. The owner's signals shrink, restore and re-centre the
 * dialog meanwhile.
 */
#include "netconfigwnd.h"

#include "devicediscovermgr.h"
#include "lanworker.h"
#include "ui_netparmconfigwnd.h"
#include "xlogr.h"

#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace {

// How long the success text shows before the dialog closes.
constexpr int kSuccessShownMs = 1500;

void fillRow(const QString& text, std::initializer_list<QLineEdit*> edits)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    int i = 0;
    for (QLineEdit* edit : edits) {
        edit->setText(parts.size() >= 4 ? parts.at(i) : QStringLiteral("0"));
        ++i;
    }
}

// Joins the edits as they stand: an empty second edit gives "10..0.1", which isDottedQuad() then
// refuses.
QString joinRow(std::initializer_list<QLineEdit*> edits)
{
    QStringList parts;
    for (QLineEdit* edit : edits)
        parts << edit->text();
    return parts.join(QLatin1Char('.'));
}

// Four numbers from 0 to 255, each written plainly.
bool isDottedQuad(const QString& text)
{
    // The split keeps empty parts, so "10..0.1" still counts four and is refused in the loop, for
    // its empty second part.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // toInt() alone would accept "+5", "-0" and "0010", whose values are in range; the sign
        // and length tests refuse them.
        if (part.isEmpty() || part.size() > 3 || !ok || value < 0 || value > 255 || part.startsWith(QLatin1Char('+'))
            || part.startsWith(QLatin1Char('-')))
            return false;
    }
    return true;
}

} // namespace

CNetConfigWnd::CNetConfigWnd(QWidget* parent, QObject* owner)
    : QDialog(parent)
    , m_pUi(new Ui::NetParmConfigWnd)
{
    m_pUi->setupUi(this);
    // Frameless and translucent together leave only frame_4 and the shadow around it visible.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(0, 0);
    m_pUi->frame_4->setGraphicsEffect(shadow);
    m_pUi->errLabel->hide();
    // Taken after setupUi() has set the size and before OnHideSlot() can shrink it; OnShowSlot()
    // restores this value.
    m_normalSize = size();

    if (owner) {
        // Connected by name because the owner is known only as a QObject. A renamed signal still
        // compiles and shows up only as a run-time warning from Qt.
        connect(owner, SIGNAL(HideWndSignal()), this, SLOT(OnHideSlot()));
        connect(owner, SIGNAL(ShowWndSignal()), this, SLOT(OnShowSlot()));
        connect(owner, SIGNAL(MainWndPosChanged()), this, SLOT(OnPosChangedSlot()));
        connect(owner, SIGNAL(WndSizeChangedSignal()), this, SLOT(OnPosChangedSlot()));
    }
    // Enter confirms wherever the focus is (a dialog would otherwise press the
    // button that last had the focus); Esc cancels.
    m_pUi->okBtn->setDefault(true);
    m_pUi->cancelBtn->setAutoDefault(false);
    m_pUi->closebtn->setAutoDefault(false);
    connect(m_pUi->okBtn, &QPushButton::clicked, this, &CNetConfigWnd::OnOkBtnClicked);
    connect(m_pUi->cancelBtn, &QPushButton::clicked, this, &CNetConfigWnd::OnCancelBtnClicked);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CNetConfigWnd::OnCancelBtnClicked);
}

CNetConfigWnd::~CNetConfigWnd()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete m_pUi;
}

void CNetConfigWnd::SetIpAddress(const QString& text)
{
    fillRow(text, {m_pUi->ipLine1, m_pUi->ipLine2, m_pUi->ipLine3, m_pUi->ipLine4});
}

void CNetConfigWnd::SetIpSubnetMask(const QString& text)
{
    fillRow(text, {m_pUi->maskLine1, m_pUi->maskLine2, m_pUi->maskLine3, m_pUi->maskLine4});
}

void CNetConfigWnd::SetIpGateWay(const QString& text)
{
    fillRow(text, {m_pUi->gateWayLine1, m_pUi->gateWayLine2, m_pUi->gateWayLine3, m_pUi->gateWayLine4});
}

QString CNetConfigWnd::GetIpAddress()
{
    return joinRow({m_pUi->ipLine1, m_pUi->ipLine2, m_pUi->ipLine3, m_pUi->ipLine4});
}

QString CNetConfigWnd::GetIpSubnetMask()
{
    return joinRow({m_pUi->maskLine1, m_pUi->maskLine2, m_pUi->maskLine3, m_pUi->maskLine4});
}

QString CNetConfigWnd::GetIpGateWay()
{
    return joinRow({m_pUi->gateWayLine1, m_pUi->gateWayLine2, m_pUi->gateWayLine3, m_pUi->gateWayLine4});
}

void CNetConfigWnd::OnOkBtnClicked()
{
    // Stored before the check, so NetInfo() returns the entered texts even when they were refused
    // and nothing was sent.
    m_netInfo.strIPv4 = GetIpAddress();
    m_netInfo.strGateway = GetIpGateWay();
    m_netInfo.strMask = GetIpSubnetMask();
    // Stays -1 when there is no record or an octet fails the check; the user then gets the general
    // failure text without the device being contacted.
    int result = -1;
    if (m_pDevInfo && isDottedQuad(m_netInfo.strIPv4) && isDottedQuad(m_netInfo.strGateway)
        && isDottedQuad(m_netInfo.strMask)) {
        // What the dialog does not offer stays as the device has it.
        m_netInfo.strIPv6 = QString::fromLatin1(m_pDevInfo->szIPv6, int(strnlen(m_pDevInfo->szIPv6, sizeof(m_pDevInfo->szIPv6))));
        // The record's text arrays may be filled to the last byte with no terminator, so each
        // length is bounded by the array's size.
        m_netInfo.strIPv6Gateway = QString::fromLatin1(
            m_pDevInfo->szIPv6Gateway, int(strnlen(m_pDevInfo->szIPv6Gateway, sizeof(m_pDevInfo->szIPv6Gateway))));
        m_netInfo.nIPv6Prefix = m_pDevInfo->byIPv6Prefix;
        m_netInfo.nPort = int(m_pDevInfo->dwPort);
        m_netInfo.nHttpPort = m_pDevInfo->wHttpPort;
        // The dialog has no DHCP control: the device keeps its DHCP state.
        m_netInfo.nDhcp = m_pDevInfo->byDhcp ? 1 : 0;
        CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
        const QByteArray password = m_strPasswd.toUtf8();
        // A copy of its own, at most one byte shorter than the array. QByteArray adds the
        // terminator that constData() needs, and the worker does not have to read the record.
        const QByteArray serial(m_pDevInfo->szShortSerial, int(strnlen(m_pDevInfo->szShortSerial, sizeof(m_pDevInfo->szShortSerial) - 1)));
        // The device may take seconds to answer: the change runs on a worker
        // with the dialog disabled, on a copy of the block.
        DISCOVER_NET_INFO block = m_netInfo;
        const int session = mgr->GetSessionId();
        // The dialog can be destroyed while the call below waits. The pointer turns null then, and
        // it is a local, so it can still be tested when the members are gone.
        QPointer<CNetConfigWnd> self(this);
        // All values are captured by copy, so the worker touches no member of the dialog. It is
        // mutable because ModifyNetInfo() takes a non-const pointer to the captured block.
        result = CLanWorker::Await(this, [mgr, session, serial, password, block]() mutable {
            return mgr->ModifyNetInfo(session, serial.constData(), password.constData(), &block);
        });
        // Must come before any use of a member, the log and the label included.
        if (!self || result == CLanWorker::kAbandoned)
            return;
    }
    xlogr_Print(3, "LocalDevManager", "<%d>\t<%s>,iRes:%d", __LINE__, "CNetConfigWnd::OnOkBtnClicked", result);
    if (result == 0) {
        // The device took it: the dialog says so and then closes.
        m_pUi->errLabel->setStyleSheet(QStringLiteral("font-size:14px;font-family:\"微软雅黑\";color:#4f5466;"));
        m_pUi->errLabel->setText(tr("修改成功"));
        m_pUi->errLabel->show();
        // Keeps a second confirmation from sending the change again while the success text shows.
        m_pUi->okBtn->setEnabled(false);
        // With the dialog as context, the timer's call is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(kSuccessShownMs, this, &QDialog::accept);
        return;
    }
    // Only 2011 gets the connection timeout text; any other non-zero result, the -1 of a refused
    // entry included, gets the general one. The dialog stays open for another try.
    m_pUi->errLabel->setText(result == 2011 ? QStringLiteral("修改失败,连接设备超时,请检查设备网络！")
                                            : QStringLiteral("修改失败"));
    m_pUi->errLabel->show();
}

void CNetConfigWnd::OnCancelBtnClicked()
{
    close();
}

void CNetConfigWnd::OnPosChangedSlot()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // pos() is relative to the parent's own parent, while move() on a window needs screen
    // coordinates, hence the mapping. With the parent at x 100 and 800 wide, a dialog 400 wide
    // goes to 100 + 400 - 200 = 300.
    const QPoint corner = parent->parentWidget() ? parent->parentWidget()->mapToGlobal(parent->pos()) : parent->pos();
    move(corner.x() + parent->width() / 2 - width() / 2, corner.y() + parent->height() / 2 - height() / 2);
}

void CNetConfigWnd::OnHideSlot()
{
    // Shrinks the dialog instead of calling hide(), which would end a running exec() and so close
    // the dialog for its opener.
    setFixedSize(0, 0);
}

void CNetConfigWnd::OnShowSlot()
{
    // The size comes first: the centring below uses the dialog's current width and height, which
    // are 0 after OnHideSlot().
    setFixedSize(m_normalSize);
    OnPosChangedSlot();
}
