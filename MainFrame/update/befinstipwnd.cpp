#include "befinstipwnd.h"

#include "desktopwindows.h"
#include "popupshadow.h"
#include "ui_befinstipwnd.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>

BefInsTipWnd::BefInsTipWnd(int nAppId, int nIfForceUp, QString strAppNm, QString strVer, QString strClsNm,
                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(new Ui::BefInsTipWnd)
    , m_nAppId(nAppId)
    , m_nIfForceUp(nIfForceUp)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    ui->ttitleLbl->setTextFormat(Qt::PlainText);
    ui->ttitleLbl->setText(tr("即将安装[%1V%2]").arg(strAppNm, strVer));
    // A long name wraps: the label grows downwards inside the card.
    const int h = ui->ttitleLbl->heightForWidth(ui->ttitleLbl->width());
    if (h > ui->ttitleLbl->height())
        ui->ttitleLbl->resize(ui->ttitleLbl->width(), h);
    ui->ntLbl->setText(tr("(安装过程将关闭%1，请确保数据已经保存)").arg(strClsNm));
    ui->instLterPshBut->setVisible(nIfForceUp != 1);
    connect(ui->instRgtnwPshBut, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->instLterPshBut, &QPushButton::clicked, this, &QDialog::reject);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(97, 134, 255, 127));
    shadow->setOffset(0, 0);
    ui->widget->setGraphicsEffect(shadow);
    // Its blue glow is the card's only edge: where nothing composites the
    // window a line of the glow's colour takes its place, or the white card
    // would melt into the white page.
    DesktopWindows::setEdge(this, QColor(97, 134, 255));
}

BefInsTipWnd::~BefInsTipWnd()
{
    delete ui;
}

void BefInsTipWnd::showEvent(QShowEvent *event)
{
    CentreOverOwner(this);
    QDialog::showEvent(event);
}

void BefInsTipWnd::keyPressEvent(QKeyEvent *event)
{
    // A forced update is not put off with Esc.
    if (event->key() == Qt::Key_Escape && m_nIfForceUp == 1) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
