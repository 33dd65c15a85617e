/*
 * Draws one search-result row: a framed name label whose border changes colour while the pointer
 * is over it. setOrgInfo keeps the whole record and shows a shortened name, so getOrgInfo still
 * returns the full one. The row watches its own enter and leave events through a filter installed
 * on itself.
 */
#include "orgitemwnd.h"
#include "ui_orgitemwnd.h"

#include "paneltext.h"

#include <QEvent>

namespace {

const char kFrameStyle[] = "QWidget#widget{border-radius:2px;background-color:#ffffff;border:1px solid %1;}"
                           "QWidget#widget:disabled{border:1px solid #cccccc;}";

} // namespace

COrgItemWnd::COrgItemWnd(QWidget *parent, QObject *)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)
    , ui(new Ui::orgItemWnd)
{
    ui->setupUi(this);
    installEventFilter(this);
}

COrgItemWnd::~COrgItemWnd()
{
    delete ui;
}

void COrgItemWnd::setOrgInfo(const ORGA_INFO &info)
{
    m_stOrgInfo = info;
    const QString shown = CPanelText::elided(ui->orgnameLab, info.name, 180);
    CPanelText::setPlainText(ui->orgnameLab, shown);
    // An empty text clears the tip left by an earlier, longer name.
    ui->orgnameLab->setToolTip(shown != info.name ? CPanelText::plainToolTip(info.name) : QString());
}

bool COrgItemWnd::eventFilter(QObject *watched, QEvent *event)
{
    QWidget::eventFilter(watched, event);
    if (watched == this) {
        if (event->type() == QEvent::Enter)
            ui->widget->setStyleSheet(QString::fromLatin1(kFrameStyle).arg(QLatin1String("#6186ff")));
        else if (event->type() == QEvent::Leave)
            ui->widget->setStyleSheet(QString::fromLatin1(kFrameStyle).arg(QLatin1String("#cfd4e6")));
    }
    // False lets the event go on to its normal handling.
    return false;
}

void COrgItemWnd::mousePressEvent(QMouseEvent *event)
{
    // The base handling ignores the press, so it travels on to the viewport and the list can
    // select the row.
    QWidget::mousePressEvent(event);
}
