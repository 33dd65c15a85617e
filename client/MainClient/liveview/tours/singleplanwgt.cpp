/*
 * Shows one tour plan as a tile whose stacked page follows the plan's type and how far it is
 * filled in. initInf stores the plan and picks the page; chgPlanInf and delPlanInf check the id
 * and then go through it. The page shown in turn decides whether the tile can be selected, since
 * definedFrame yields a frame only for a defined plan. Set, delete and select actions change no
 * plan here: they emit the stored copy and leave the work to the receiver.
 */
#include "singleplanwgt.h"
#include "ui_singleplanwgt.h"

#include "livewalllog.h"
#include "popmenu.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

SinglePlanWgt::SinglePlanWgt(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::SinglePlanWgt)
{
    m_pUi->setupUi(this);
    // Plan, organisation and group names come from the service: shown as they are.
    for (QLabel* name : {m_pUi->defFstOrgLbl, m_pUi->unCustNmLbl, m_pUi->defCustNmLbl})
        name->setTextFormat(Qt::PlainText);
    // The lambda reads m_tRdTrInf at click time, so it sends the plan from the latest initInf, not
    // the one held at construction.
    connect(m_pUi->unFstSetPshBut, &QPushButton::clicked, this, [this]() { emit sigClkSet(m_tRdTrInf); });
    connect(m_pUi->unCustSetPshBut, &QPushButton::clicked, this, [this]() { emit sigClkSet(m_tRdTrInf); });
    connect(m_pUi->loadFailRetryPshBut, &QPushButton::clicked, this, &SinglePlanWgt::sigRetryGetPlan);
    connect(m_pUi->defFstMorePshBut, &QPushButton::clicked, this, &SinglePlanWgt::slot_clkMorePopMenu);
    connect(m_pUi->defCustMorePshBut, &QPushButton::clicked, this, &SinglePlanWgt::slot_clkMorePopMenu);
    m_pFastMenu = new PopMenu(this);
    m_pCustMenu = new PopMenu(this);
    connect(m_pFastMenu, &PopMenu::sigClkPshBut, this, &SinglePlanWgt::slot_popSelChg);
    connect(m_pCustMenu, &PopMenu::sigClkPshBut, this, &SinglePlanWgt::slot_popSelChg);
}

SinglePlanWgt::~SinglePlanWgt()
{
    delete m_pUi;
}

// Cuts a name until it fits 110 pixels scaled by the screen's DPI, measured in a fixed 12 point
// font. At 120 DPI the factor is 1.25 and the limit int(137.5) = 137. Until the window has a
// native handle, the factor stays 1.0.
QString SinglePlanWgt::shortened(const QString& name)
{
    double factor = 1.0;
    const QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (handle && handle->screen()) {
        factor = handle->screen()->logicalDotsPerInch() / 96.0;
        LW_LOG(3, "SinglePlanWgt::initInf", "dpi:%s", QByteArray::number(factor, 'g', 6).constData());
    }
    const int limit = int(110 * factor);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(name) <= limit)
        return name;
    // Tooltips detect rich text by themselves, so the full name is converted first and any markup
    // in it shows as plain characters.
    m_pUi->defFstOrgLbl->setToolTip(name.isEmpty() ? QString() : Qt::convertFromPlainText(name));
    // The first try already drops two characters: a name of 10 starts as its first 8 plus the
    // dots. If nothing fits, only the dots remain.
    for (int n = name.size() - 2; n > 0; --n) {
        const QString cand = name.left(n) + QStringLiteral("...");
        if (fm.horizontalAdvance(cand) <= limit)
            return cand;
    }
    return QStringLiteral("...");
}

void SinglePlanWgt::initInf(TRdTrInf tRdTrInf, int nFailed, int nFirst)
{
    // Stored before the failure check, so the failure page can still choose its title by type.
    m_tRdTrInf = tRdTrInf;
    m_nKind = tRdTrInf.roundSchemeType;
    if (nFailed == 1) {
        m_pUi->stackedWidget->setCurrentWidget(m_pUi->loadFailPage);
        if (m_nKind == 0)
            m_pUi->loadFailTtlLbl->setText(tr("快捷轮巡"));
        else if (m_nKind == 1 || m_nKind == 2 || m_nKind == -1)
            m_pUi->loadFailTtlLbl->setText(tr("自定义轮巡"));
        return;
    }
    if (m_nKind == 0) {
        if (tRdTrInf.orgName.isEmpty() && tRdTrInf.groupSerial.isEmpty() && tRdTrInf.roundSchemeInterval == 0) {
            m_pUi->stackedWidget->setCurrentWidget(m_pUi->undefFastPage);
        } else if (tRdTrInf.roundSchemeInterval > 0) {
            // Only the border is cleared here; m_bSel keeps its value, and chgPlanInf relies on
            // setSel to draw the mark again.
            setFrameMarked(m_pUi->defFstFrame, false);
            m_pUi->stackedWidget->setCurrentWidget(m_pUi->defFastPage);
            QString name;
            // The organisation wins when both are present; with neither, the label stays blank.
            if (tRdTrInf.orgId > 0)
                name = tRdTrInf.orgName;
            else if (!tRdTrInf.groupSerial.isEmpty())
                name = tRdTrInf.groupName;
            m_pUi->defFstOrgLbl->setText(shortened(name));
            m_pUi->defFstTmLbl->setText(tr("%1秒").arg(tRdTrInf.roundSchemeInterval));
        }
        m_pFastMenu->setShowType(0, nFirst == 1);
    } else if (m_nKind == 1 || m_nKind == 2) {
        if (tRdTrInf.roundSchemeName.isEmpty() && tRdTrInf.roundSchemeInterval == 0) {
            m_pUi->stackedWidget->setCurrentWidget(m_pUi->undefCustPage);
            // The default name goes into the stored copy too, so a click on the set button of an
            // empty slot sends a plan that already has a name.
            m_tRdTrInf.roundSchemeName = m_strDefNm;
            m_pUi->unCustNmLbl->setText(m_strDefNm);
        } else if (!tRdTrInf.roundSchemeName.isEmpty() && tRdTrInf.roundSchemeInterval > 0) {
            setFrameMarked(m_pUi->defCustFrame, false);
            m_pUi->stackedWidget->setCurrentWidget(m_pUi->defCustPage);
            m_pUi->defCustNmLbl->setText(tRdTrInf.roundSchemeName);
            m_pUi->defCustDevLbl->setText(tr("设备数(%1)").arg(tRdTrInf.cameraCount));
            m_pUi->defCustTmLbl->setText(tr("%1秒").arg(tRdTrInf.roundSchemeInterval));
        }
        m_pCustMenu->setShowType(m_nKind, nFirst == 1);
    }
}

// Returns null on the unset and load-failed pages, which is how setSel and mousePressEvent refuse
// to select them.
QFrame* SinglePlanWgt::definedFrame() const
{
    QWidget* page = m_pUi->stackedWidget->currentWidget();
    if (m_nKind == 0 && page == m_pUi->defFastPage)
        return m_pUi->defFstFrame;
    if ((m_nKind == 1 || m_nKind == 2) && page == m_pUi->defCustPage)
        return m_pUi->defCustFrame;
    return nullptr;
}

void SinglePlanWgt::setFrameMarked(QFrame* frame, bool bMarked)
{
    // The selector names this one frame, because a bare QFrame rule would also put the border on
    // child labels, as QLabel derives from QFrame.
    frame->setStyleSheet(bMarked ? QStringLiteral("QFrame#%1 { border: 1px solid #3e80ff; }").arg(frame->objectName())
                                 : QStringLiteral("QFrame#%1 { border: none; }").arg(frame->objectName()));
}

// Returns 0 and leaves m_bSel as it was when no defined plan is showing, otherwise 1.
int SinglePlanWgt::setSel(bool bSel)
{
    QFrame* frame = definedFrame();
    if (!frame)
        return 0;
    m_bSel = bSel;
    setFrameMarked(frame, bSel);
    return 1;
}

void SinglePlanWgt::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos()))
        return;
    QFrame* frame = definedFrame();
    if (!frame)
        return;
    // Marks this tile only; other tiles are not touched here.
    setFrameMarked(frame, true);
    m_bSel = true;
    emit sigSel(m_tRdTrInf, 1);
}

int SinglePlanWgt::chgPlanInf(TRdTrInf tRdTrInf)
{
    if (tRdTrInf.id != m_tRdTrInf.id)
        return 0;
    // initInf wipes the border, so the selection is remembered and drawn again afterwards. A
    // result of 0 means the plan has another id and nothing changed.
    const bool sel = m_bSel;
    initInf(tRdTrInf, 0, 0);
    setSel(sel);
    return 1;
}

int SinglePlanWgt::delPlanInf(qlonglong nId)
{
    if (nId != m_tRdTrInf.id)
        return 0;
    rdTrInf empty;
    // The id survives the deletion, so a later chgPlanInf with the same id still finds this tile.
    empty.id = nId;
    empty.roundSchemeType = m_nKind == 0 ? 1 : m_nKind;
    initInf(empty, 0, 0);
    return 1;
}

void SinglePlanWgt::slot_clkMorePopMenu()
{
    QWidget* page = m_pUi->stackedWidget->currentWidget();
    PopMenu* menu = page == m_pUi->defFastPage ? m_pFastMenu : page == m_pUi->defCustPage ? m_pCustMenu : nullptr;
    if (!menu)
        return;
    // Centres the menu 20 pixels inside the tile's right edge: with the tile at x 100 and 200
    // wide, an 80 wide menu starts at 240 and its middle is at 280.
    const QPoint g = mapToGlobal(QPoint(0, 0));
    menu->move(g.x() + width() - 20 - menu->width() / 2,
               g.y() + m_pUi->defFstMorePshBut->geometry().bottom() - 10);
    menu->show();
}

void SinglePlanWgt::slot_popSelChg(int nSetOrDel)
{
    // The menu goes with its choice: it hides itself only when it loses
    // the activation, and a window manager that does not hand it to the
    // window the choice opens would leave it over the page.
    if (nSetOrDel == 1 || nSetOrDel == 2) {
        // Both menus share this slot, which is not told which one sent the choice, so both are
        // hidden, and before the signals below go out.
        m_pFastMenu->hide();
        m_pCustMenu->hide();
    }
    if (nSetOrDel == 1)
        emit sigClkSet(m_tRdTrInf);
    else if (nSetOrDel == 2)
        emit sigClkDel(m_tRdTrInf);
}
