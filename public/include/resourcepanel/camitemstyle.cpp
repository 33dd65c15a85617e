/*
 * Gives camera cards and rows their style rules, shared images and rename menu. A view carrying
 * the rules is marked with markProvider, and providedFor tells an item whether one of its
 * ancestors has that mark. Afterwards the look changes through setState, which sets a dynamic
 * property that selectors such as [playing="true"] match. The images are static objects created on
 * first use, or earlier by loadImages, and need a running GUI application.
 */
#include "camitemstyle.h"

#include <QCursor>
#include <QIcon>
#include <QMap>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace {

const char kProviderProperty[] = "respanelItemRules";

} // namespace

const QString &CCamItemStyle::cardRules()
{
    // Class and object names must match those of the widgets, otherwise a rule silently stops
    // applying. Order matters as well: the playing and disabled rules of devNameLabel have equal
    // weight, so the later one wins and a disabled card that is playing shows a grey name.
    static const QString rules = QStringLiteral(
        "CDevItemWnd{background:transparent;}"
        "CDevItemWnd QFrame#frame{border-radius:2px;background-color:#ffffff;border:1px solid #cfd4e6;}"
        "CDevItemWnd QFrame#frame[hover=\"true\"]{border:1px solid #6186ff;}"
        "CDevItemWnd QFrame#frame:disabled{border:1px solid #cccccc;}"
        "CDevItemWnd QLabel#PlayingCtrl{background:#658FFF;border-radius:3px;}"
        "CDevItemWnd QLabel#trustLab{background-color:#ffffff;border:1px solid #6186FF;border-radius:2px;color:#6186ff;"
        "font:12px \"微软雅黑\";margin-left:4px;}"
        "CDevItemWnd QLabel#devNameLabel{font:14px \"微软雅黑\";color:#4f5466;background-color:#ffffff;border:none;"
        "padding-left:4px;padding-right:8px;}"
        "CDevItemWnd QLabel#devNameLabel[playing=\"true\"]{color:#658fff;}"
        "CDevItemWnd QLabel#devNameLabel:disabled{color:#cccccc;}"
        "CDevItemWnd QLabel#picLabel{border:none;}"
        "CDevItemWnd QLabel#offlineOverlay{background-color:rgba(0,0,0,50%);color:#ffffff;font:12px \"微软雅黑\";"
        "border:none;border-image:none;}"
        "CDevItemWnd QLabel#posLabel{font:14px \"微软雅黑\";color:#4f5466;background-color:#ffffff;border-radius:4px;}"
        "CDevItemWnd QPushButton#cloundStateBtn{border:none;background:transparent;}"
        "CDevItemWnd QPushButton#devPos{border:none;background:transparent;image:url(:/PubSkin/image/icn_bumen_nor.png);}"
        "CDevItemWnd QPushButton#devPos:hover{image:url(:/PubSkin/image/icn_bumen_hover.png);}"
        "QToolTip{background-color:#ffffff;color:#4f5466;border:1px solid #cfd4e6;font:12px \"微软雅黑\";}");
    return rules;
}

const QString &CCamItemStyle::rowRules()
{
    // QLabel derives from QFrame, so the general QFrame rule reaches the labels too; rules with an
    // object name outrank it, which is how trustLab keeps its border. Unlike on a card,
    // PlayingCtrl has no colour here until its playing property is true.
    static const QString rules = QStringLiteral(
        "CListItemWnd{background:transparent;}"
        "CListItemWnd QFrame{background:transparent;border:none;}"
        "CListItemWnd QLabel#PlayingCtrl{background:transparent;}"
        "CListItemWnd QLabel#PlayingCtrl[playing=\"true\"]{background:#658FFF;border-radius:3px;}"
        "CListItemWnd QLabel#trustLab{background-color:#ffffff;border:1px solid #6186FF;color:#6186ff;"
        "font:12px \"微软雅黑\";}"
        "CListItemWnd QLabel#devName{font:14px \"微软雅黑\";color:#4F5466;background:transparent;}"
        "CListItemWnd QLabel#devName[playing=\"true\"]{color:#658fff;}"
        "CListItemWnd QLabel#devName:disabled{color:#cccccc;}"
        "CListItemWnd QLabel#offlineLabel{font:14px \"微软雅黑\";color:#cccccc;background:transparent;}"
        "CListItemWnd QPushButton#cloundStateBtn{border:none;background:transparent;}"
        "QToolTip{font:12px \"微软雅黑\";color:#4F5466;background-color:#ffffff;}");
    return rules;
}

QString CCamItemStyle::scrollBarRules()
{
    // The arrow buttons get no height, and the minimum of 80 pixels keeps the handle from
    // shrinking to a sliver in a very long list.
    return QStringLiteral(
        "QScrollBar:vertical{width:6px;background:transparent;margin:0px;border:none;}"
        "QScrollBar::handle:vertical{background:#8d91a1;min-height:80px;border-radius:3px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;background:transparent;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}");
}

void CCamItemStyle::markProvider(QWidget *view)
{
    // This sets no style sheet. If the view is marked without carrying both rule sets, items that
    // rely on the mark stay unstyled.
    view->setProperty(kProviderProperty, true);
}

bool CCamItemStyle::providedFor(const QWidget *item)
{
    // The search starts at the parent, so the item must already be in its widget tree; without a
    // parent the answer is false. An unset property also reads as false.
    for (const QWidget *w = item->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(kProviderProperty).toBool())
            return true;
    }
    return false;
}

void CCamItemStyle::setState(QWidget *widget, const char *name, const QVariant &value)
{
    // An equal value ends here, so repeating a state costs no new styling.
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    // A widget not yet polished reads the property when it is.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // A style sheet does not notice a changed property by itself; the rules are matched again only
    // after unpolish and polish.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

const QIcon &CCamItemStyle::cloudIcon(int type)
{
    static const QIcon paused(QStringLiteral(":/PubSkin/image/CamListImage/云存储 - 暂停.png"));
    static const QIcon inUse(QStringLiteral(":/PubSkin/image/CamListImage/云存储 - 使用中.png"));
    static const QIcon expired(QStringLiteral(":/PubSkin/image/CamListImage/云存储 - 过期.png"));
    // Any type other than 0 and 2 gives the in-use icon, so callers have to sort out unknown types
    // first, as showCloudState does.
    return type == 0 ? paused : type == 2 ? expired : inUse;
}

void CCamItemStyle::showCloudState(QPushButton *button, int type)
{
    switch (type) {
    case 0:
        button->setToolTip(QStringLiteral("云存储暂停使用中"));
        break;
    case 1:
        button->setToolTip(QStringLiteral("云存储正常使用中"));
        break;
    case 2:
        button->setToolTip(QStringLiteral("云存储已过期"));
        break;
    default:
        // The icon is left as it was; a later call with a known type sets it again and shows the
        // button.
        button->setToolTip(QString());
        button->hide();
        return;
    }
    button->setIcon(cloudIcon(type));
    button->show();
}

namespace {

const QPixmap &defaultSource()
{
    static const QPixmap source(QStringLiteral(":/PubSkin/image/CamListImage/default_img_video.png"));
    return source;
}

} // namespace

const QPixmap &CCamItemStyle::defaultPicture(const QSize &size)
{
    static QMap<QPair<int, int>, QPixmap> bySize;
    // A size asked for the first time gets a null entry here, which is filled below, so each size
    // is scaled once and then kept for the rest of the run. Should the source image fail to load,
    // the entry stays null and scaling is tried again at the next call.
    QPixmap &picture = bySize[qMakePair(size.width(), size.height())];
    if (picture.isNull())
        picture = defaultSource().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void CCamItemStyle::loadImages()
{
    // One call creates all three icons, since they are initialised together. Scaled default
    // pictures are still made later, per size.
    cloudIcon(0);
    defaultSource();
}

void CCamItemStyle::execRenameMenu(QWidget *item, const std::function<void()> &rename)
{
    QMenu menu(item);
    menu.setWindowFlags(menu.windowFlags() | Qt::FramelessWindowHint);
    menu.setStyleSheet(QStringLiteral(
        "QMenu{background-color:#ffffff;border:none;}"
        "QMenu::icon{width:0px;}"
        "QMenu::item{color:#333333;font:12px \"Microsoft Yahei\";padding:8px 16px;background:transparent;}"
        "QMenu::item:selected{background-color:#e5ebff;}"));
    menu.addAction(QStringLiteral("修改名称"), item, rename);
    // exec() runs its own event loop, so timers and signals go on being handled while the menu is
    // open. Closing it without a choice does not call rename.
    menu.exec(QCursor::pos());
}
