/*
 * Keeps a pop-up list of companies in step with the server and carries out switches between them.
 * Replies enter through GetCorpListSlot, which fills an empty list or merges into an existing one,
 * and GetPicContentSlot, which puts logos on rows. m_cur describes the company in use, m_prev the
 * one before a switch, and each row carries its CorpInfo as user data. A switch saves m_cur, calls
 * makeCurrent, emits CorpChangedSIG and then sends the request; restorePreviousCorp undoes it.
 * Meanwhile m_bBusy holds off list replies and selection repairs.
 */
#include "corpwnd.h"
#include "ui_corpwnd.h"

#include "appcentreres.h"
#include "globalparam.h"
#include "httpclient.h"
#include "jsonparse.h"
#include "modaltipwnd.h"
#include "plaintooltip.h"
#include "shelllog.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHoverEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

namespace {

const char kListStyle[] =
    "QListWidget{background:#ffffff;border:none;border-radius:4px;font:12px \"Microsoft YaHei\";color:#333333;"
    "outline:0px;}"
    "QListWidget::item{height:40px;margin-top:5px;margin-bottom:5px;padding-left:10px;border:none;color:#333333;}"
    "QListWidget::item:hover{background:#ececec;}"
    "QListWidget::item:selected{background:#E9EEFF;color:#333333;}"
    "QScrollBar:vertical{width:8px;background:#F8F8F6;border:none;margin:0px;}"
    "QScrollBar::handle:vertical{background:#c2c2c2;min-height:60px;border-radius:4px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";
// Widest name in pixels that gets no tooltip; see eventFilter.
const int kNameRoom = 180;

CorpInfo recordOf(const QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).value<CorpInfo>() : CorpInfo();
}

// Tells a row with a CorpInfo from a null pointer or a row without one, for which recordOf returns
// a default record.
bool hasRecord(const QListWidgetItem *item)
{
    return item && item->data(Qt::UserRole).canConvert<CorpInfo>();
}

} // namespace

CCorpWnd::CCorpWnd(QWidget *parent, QString strCurCorpName)
    : QDialog(parent)
    , ui(new Ui::CorpWnd)
{
    AppCentre_InitResources();
    ui->setupUi(this);
    // Only the name is known here; companyId stays -1 until a list is matched against it.
    m_cur.name = strCurCorpName;
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->listWidget->setObjectName(QStringLiteral("corpListWidget"));
    ui->listWidget->setStyleSheet(QString::fromLatin1(kListStyle));
    ui->listWidget->setWrapping(false);
    ui->listWidget->setAttribute(Qt::WA_Hover);
    ui->listWidget->viewport()->setAttribute(Qt::WA_Hover);
    auto *shadow = new QGraphicsDropShadowEffect(ui->listWidget);
    shadow->setBlurRadius(4);
    shadow->setColor(QColor(39, 42, 51, 77));
    shadow->setOffset(0, 0);
    ui->listWidget->setGraphicsEffect(shadow);
    ui->listWidget->installEventFilter(this);
    ui->listWidget->viewport()->installEventFilter(this);
    installEventFilter(this);

    CHttpClient *client = CHttpClient::getInstance();
    connect(client, &CHttpClient::GetCorpListSig, this, &CCorpWnd::GetCorpListSlot);
    connect(client, &CHttpClient::GetPicContentSig, this, &CCorpWnd::GetPicContentSlot);
    client->HttpGetCorpList(1, 100);
    connect(ui->listWidget, &QListWidget::itemPressed, this, &CCorpWnd::OnListItemClicked);
    connect(ui->listWidget, &QListWidget::itemSelectionChanged, this, &CCorpWnd::slotCurrentItemChanged);
}

CCorpWnd::~CCorpWnd()
{
    delete ui;
}

QListWidget *CCorpWnd::listWidget() const
{
    return ui->listWidget;
}

QString CCorpWnd::logoPictureName(int companyId)
{
    // The prefix lets GetPicContentSlot pick out its own pictures: company 42 asks under corp:42
    // and the slot reads 42 back.
    return QStringLiteral("corp:%1").arg(companyId);
}

void CCorpWnd::getCurCorp(int &companyId, QString &corpId) const
{
    companyId = m_cur.companyId;
    corpId = m_cur.corpId;
}

QListWidgetItem *CCorpWnd::rowOf(int companyId) const
{
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        QListWidgetItem *item = ui->listWidget->item(i);
        if (hasRecord(item) && recordOf(item).companyId == companyId)
            return item;
    }
    return nullptr;
}

QListWidgetItem *CCorpWnd::rowNamed(const QString &name) const
{
    for (int i = 0; i < ui->listWidget->count(); ++i)
        if (ui->listWidget->item(i)->text() == name)
            return ui->listWidget->item(i);
    return nullptr;
}

QListWidgetItem *CCorpWnd::addRow(const CorpInfo &corp, const QString &icon)
{
    auto *item = new QListWidgetItem(QIcon(icon), corp.businessEntity, ui->listWidget);
    item->setData(Qt::UserRole, QVariant::fromValue(corp));
    return item;
}

void CCorpWnd::requestLogo(const CorpInfo &corp)
{
    if (!corp.logoUrl.isEmpty())
        CHttpClient::getInstance()->HttpGetPicContent(corp.logoUrl, logoPictureName(corp.companyId));
}

// Brings the rows in line with a list reply. A reply is dropped while m_bBusy is set, since a
// merge could delete the row a switch is working on; one that can't be parsed changes nothing.
void CCorpWnd::GetCorpListSlot(QByteArray result)
{
    if (m_bBusy)
        return;
    QMap<int, CorpInfo> fresh;
    if (!CJsonParse::ParseCorpList(result, fresh))
        return;
    // A valid but empty list counts as the end of membership; the rows and m_mapCorp stay as they
    // were.
    if (fresh.isEmpty()) {
        MF_LOG(4, "CCorpWnd::GetCorpListSlot", "the member belongs to no company");
        emit ExpiredSig();
        return;
    }
    // Three companies give the minimum height, four the maximum size.
    if (fresh.size() <= 3)
        resize(width(), minimumHeight());
    else
        resize(maximumSize());
    // Copied before the merge below, which takes entries out of fresh.
    m_mapCorp = fresh;

    QListWidget *list = ui->listWidget;
    if (list->count() == 0) {
        // Before the first list the company in use is known by name only; of
        // two companies of that name the one of the session's token wins.
        int signedIn = -1;
        if (m_cur.companyId == -1) {
            for (const CorpInfo &corp : qAsConst(fresh)) {
                if (corp.businessEntity != m_cur.name)
                    continue;
                // The map runs in ascending companyId. With 7 and 9 sharing the name, 7 is taken
                // first and 9 replaces it only if the token names 9; if it names neither, 7 stays.
                if (signedIn == -1 || corp.companyId == CGlobalParam::g_TokenInfo.companyId)
                    signedIn = corp.companyId;
            }
        }
        for (const CorpInfo &corp : qAsConst(fresh)) {
            QListWidgetItem *item = addRow(corp, QStringLiteral(":/Skin/Svg/icn_default_company.svg"));
            if (m_cur.companyId == -1) {
                if (corp.companyId == signedIn)
                    makeCurrent(item);
            } else if (corp.companyId == m_cur.companyId) {
                // The company is already known but its row is new, as after its only row was
                // removed; m_cur gets the new pointer and the reply's corpId and name.
                list->setCurrentItem(item);
                item->setSelected(true);
                m_cur.item = item;
                m_cur.corpId = corp.corpId;
                if (corp.businessEntity != m_cur.name) {
                    m_cur.name = corp.businessEntity;
                    emit CurCorpNameChanged(m_cur.name);
                }
            }
            // The row exists before its logo is requested, as GetPicContentSlot drops a picture
            // without a row.
            requestLogo(corp);
        }
        return;
    }

    // i moves on only past a row that stays: after takeItem the next row has the same index.
    for (int i = 0; i < list->count();) {
        QListWidgetItem *item = list->item(i);
        const CorpInfo stored = recordOf(item);
        if (!fresh.contains(stored.companyId)) {
            list->takeItem(i);
            if (stored.companyId == m_cur.companyId) {
                MF_LOG(4, "CCorpWnd::GetCorpListSlot", "the current company %d left the list", stored.companyId);
                // Cleared before the delete, so m_cur keeps no pointer to a freed row. The merge
                // ends here, since the company in use is gone.
                m_cur.item = nullptr;
                delete item;
                emit ExpiredSig();
                return;
            }
            // m_prev may still refer to this row from the last switch; restorePreviousCorp looks
            // the row up again by id.
            if (m_prev.item == item)
                m_prev.item = nullptr;
            delete item;
            continue;
        }
        // take() removes the entry, so after the loop fresh holds only companies without a row.
        const CorpInfo now = fresh.take(stored.companyId);
        if (now.businessEntity != stored.businessEntity)
            item->setText(now.businessEntity);
        // Compared with m_cur.name, not the row's record, so a rename is emitted once and not
        // again with the next list.
        if (stored.companyId == m_cur.companyId && now.businessEntity != m_cur.name) {
            m_cur.name = now.businessEntity;
            emit CurCorpNameChanged(m_cur.name);
        }
        if (now.logoUrl != stored.logoUrl)
            requestLogo(now);
        ++i;
    }
    for (const CorpInfo &corp : qAsConst(fresh)) {
        addRow(corp, QStringLiteral(":/Skin/MainFrame/icn_default_company.png"));
        requestLogo(corp);
    }
}

void CCorpWnd::GetPicContentSlot(QPixmap pixmap, QString picName)
{
    if (!picName.startsWith(QLatin1String("corp:")))
        return;
    bool ok = false;
    const int companyId = picName.mid(5).toInt(&ok);
    QListWidgetItem *item = ok ? rowOf(companyId) : nullptr;
    if (!item)
        return;
    // scaled() without a mode ignores the aspect ratio, so each logo fills 28x28; 14 is half that
    // side.
    item->setIcon(QIcon(CGlobalParam::getMaskPixmap(pixmap.scaled(28, 28), 14)));
}

// Copies the row into all four fields of m_cur and selects it. A caller that may have to undo this
// saves m_cur first. The name comes from the row's text, which GetCorpListSlot updates on a
// rename.
void CCorpWnd::makeCurrent(QListWidgetItem *item)
{
    const CorpInfo corp = recordOf(item);
    m_cur.companyId = corp.companyId;
    m_cur.corpId = corp.corpId;
    m_cur.item = item;
    m_cur.name = item->text();
    ui->listWidget->setCurrentItem(item);
    item->setSelected(true);
}

void CCorpWnd::OnListItemClicked(QListWidgetItem *item)
{
    if (!hasRecord(item))
        return;
    // Stays set while the question is open: exec() runs an event loop, in which list replies would
    // otherwise change the rows.
    m_bBusy = true;
    const CorpInfo corp = recordOf(item);
    if (corp.companyId == m_cur.companyId) {
        close();
        m_bBusy = false;
        return;
    }
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    auto *ask = new CModalTipWnd(tr("切换企业将关闭所有已打开的应用,请确保做好数据保存"), 1, 0,
                                 QStringLiteral("changCorpWnd"), owner, QStringLiteral("切换企业"),
                                 QStringLiteral("放弃切换"));
    // Any answer but 1 keeps the company. The press has already moved the selection, so it is put
    // back on the current row.
    if (ask->exec() != 1) {
        if (m_cur.item) {
            ui->listWidget->setCurrentItem(m_cur.item);
            m_cur.item->setSelected(true);
        } else {
            ui->listWidget->clearSelection();
        }
        m_bBusy = false;
        return;
    }
    // The row may have gone while the question was open.
    if (ui->listWidget->row(item) < 0) {
        m_bBusy = false;
        return;
    }
    // m_prev has to be taken before makeCurrent overwrites m_cur.
    m_prev = m_cur;
    m_bSwitchPending = true;
    makeCurrent(item);
    MF_LOG(3, "CCorpWnd::OnListItemClicked", "switching to company %d", m_cur.companyId);
    emit CorpChangedSIG(m_cur.name);
    CHttpClient::getInstance()->HttpChangedCorp(m_cur.companyId, m_cur.corpId);
    close();
    m_bBusy = false;
}

void CCorpWnd::switchToCorp(QString name)
{
    QListWidgetItem *item = rowNamed(name);
    switchToCorp(hasRecord(item) ? recordOf(item).companyId : -1);
}

void CCorpWnd::switchToCorp(int companyId)
{
    m_bBusy = true;
    QListWidgetItem *item = rowOf(companyId);
    if (!item || companyId == m_cur.companyId) {
        m_bBusy = false;
        return;
    }
    m_prev = m_cur;
    m_bSwitchPending = true;
    makeCurrent(item);
    MF_LOG(3, "CCorpWnd::switchToCorp", "switching to company %d", m_cur.companyId);
    emit CorpChangedSIG(m_cur.name);
    CHttpClient::getInstance()->HttpChangedCorp(m_cur.companyId, m_cur.corpId);
    // Clearing the selection in there doesn't set off the repair in slotCurrentItemChanged, since
    // m_bBusy is still set.
    selectCorpItem(companyId);
    m_bBusy = false;
}

void CCorpWnd::selectCorpItem(QString name)
{
    ui->listWidget->clearSelection();
    QListWidgetItem *item = rowNamed(name);
    if (!item)
        return;
    ui->listWidget->setCurrentItem(item);
    item->setSelected(true);
    if (hasRecord(item))
        m_cur.companyId = recordOf(item).companyId;
}

void CCorpWnd::selectCorpItem(int companyId)
{
    ui->listWidget->clearSelection();
    QListWidgetItem *item = rowOf(companyId);
    if (!item)
        return;
    ui->listWidget->setCurrentItem(item);
    item->setSelected(true);
    m_cur.companyId = companyId;
}

bool CCorpWnd::restorePreviousCorp()
{
    // Works once per switch: the flag is cleared right away, and forgetPreviousCorp clears it
    // after a success.
    if (!m_bSwitchPending)
        return false;
    m_bSwitchPending = false;
    const int failed = m_cur.companyId;
    m_cur = m_prev;
    // The row may have left the list since.
    m_cur.item = m_cur.companyId == -1 ? nullptr : rowOf(m_cur.companyId);
    ui->listWidget->clearSelection();
    if (m_cur.item) {
        ui->listWidget->setCurrentItem(m_cur.item);
        m_cur.item->setSelected(true);
    }
    MF_LOG(4, "CCorpWnd::restorePreviousCorp", "the switch to company %d failed; back to %d", failed,
           m_cur.companyId);
    return true;
}

void CCorpWnd::slotCurrentItemChanged()
{
    // Puts the selection back when it becomes empty outside a switch. setSelected emits the signal
    // again, but then an item is selected and the recursion stops.
    if (m_cur.item && !m_bBusy && ui->listWidget->selectedItems().isEmpty())
        m_cur.item->setSelected(true);
}

void CCorpWnd::showEvent(QShowEvent *event)
{
    CHttpClient::getInstance()->HttpGetCorpList(1, 100);
    QDialog::showEvent(event);
}

bool CCorpWnd::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::HoverMove)
        return QDialog::eventFilter(watched, event);
    auto *hover = static_cast<QHoverEvent *>(event);
    auto *widget = qobject_cast<QWidget *>(watched);
    QListWidget *list = ui->listWidget;
    // Each watched widget reports positions in its own coordinates, so they go through global ones
    // to the viewport's, which itemAt expects.
    const QPoint global = widget ? widget->mapToGlobal(hover->pos()) : QCursor::pos();
    QListWidgetItem *item = list->itemAt(list->viewport()->mapFromGlobal(global));
    // The rows' own hover colour needs the viewport's hover moves.
    const bool consume = watched != list->viewport();
    if (!item) {
        QToolTip::hideText();
        return consume;
    }
    const QFont font = item->font();
    if (QFontMetrics(font).horizontalAdvance(item->text()) > kNameRoom) {
        // The company's name from the service, shown as it is.
        const QString tip = PlainTextToolTip(item->text());
        // Hover moves come in quick succession; the tip is shown anew only when it is hidden or
        // its text differs.
        if (!QToolTip::isVisible() || QToolTip::text() != tip)
            QToolTip::showText(global, tip, list);
    } else {
        QToolTip::hideText();
    }
    return consume;
}

void CCorpWnd::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // With paintEvent overridden, the style sheet background appears only through this call.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
