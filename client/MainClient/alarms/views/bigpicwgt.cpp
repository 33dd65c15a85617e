#include "bigpicwgt.h"

#include "alarmdialogsres.h"
#include "alarmpicdecoder.h"
#include "desktopwindows.h"
#include "ui_bigpicwgt.h"
#include "windowmessages.h"
#include "winmsg.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

BigPicWgt::BigPicWgt(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::BigPicWgt)
{
    AlarmDialogs_InitResources();
    ui->setupUi(this);
    setAutoFillBackground(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositing manager the veil is laid over a copy of what is
    // behind (OpaqueWindows) rather than cut away.
    DesktopWindows::setVeil(this);
    // X11 window managers draw no shadow under a frameless window: nothing to clear.
    connect(ui->clsBtn, &QPushButton::clicked, this, &BigPicWgt::slot_clkClsBtn);
}

BigPicWgt::~BigPicWgt()
{
    delete ui;
}

void BigPicWgt::SetPixmap(QPixmap pixmap)
{
    m_file.clear();
    ++m_nDecodeGen;
    ui->midWgt->setCurrentWidget(ui->picWgtPage);
    ui->picLbl->setPixmap(pixmap);
}

void BigPicWgt::SetPicture(QPixmap preview, QByteArray file)
{
    SetPixmap(std::move(preview));
    m_file = std::move(file);
    m_decodedSize = QSize();
    DecodeAtSize();
}

void BigPicWgt::DecodeAtSize()
{
    // Decoded once the picture area has its size, and again when it changes.
    if (m_file.isEmpty() || !isVisible())
        return;
    const QSize size = ui->picLbl->contentsRect().size() * ui->picLbl->devicePixelRatioF();
    if (size.isEmpty() || size == m_decodedSize)
        return;
    m_decodedSize = size;
    const quint64 generation = ++m_nDecodeGen;
    const qreal ratio = ui->picLbl->devicePixelRatioF();
    CAlarmPicDecoder::Decode(m_file, size, this, [this, generation, ratio](QImage picture) {
        if (generation != m_nDecodeGen || picture.isNull())
            return;
        QPixmap pixmap = QPixmap::fromImage(picture);
        pixmap.setDevicePixelRatio(ratio);
        ui->picLbl->setPixmap(pixmap);
    });
}

void BigPicWgt::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The layout places the picture area after this event.
    QMetaObject::invokeMethod(this, &BigPicWgt::DecodeAtSize, Qt::QueuedConnection);
}

void BigPicWgt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QMetaObject::invokeMethod(this, &BigPicWgt::DecodeAtSize, Qt::QueuedConnection);
}

void BigPicWgt::ShowStyledPic(QString styleSheet)
{
    ui->midWgt->setCurrentWidget(ui->errNotePage);
    ui->errNoteLbl->setStyleSheet(styleSheet);
}

void BigPicWgt::slot_clkClsBtn()
{
    // A handle of 0 names no window: the message goes nowhere.
    if (m_hParentWnd)
        SendMessage(HWND(quintptr(quint32(m_hParentWnd))), WM_MODAL_DLG_STATE, 10, 1);
    hide();
    // Closed, the picture goes; a decode still running is dropped.
    ui->picLbl->clear();
    m_file.clear();
    ++m_nDecodeGen;
}

void BigPicWgt::keyPressEvent(QKeyEvent* event)
{
    // No key closes the viewer: only its close button does.
    Q_UNUSED(event->key());
}

void BigPicWgt::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
