#pragma once

// Text drawn whole: for every visible label, button, combo box, tab, open
// menu and empty line edit's placeholder under a window, the width its text
// needs (the font's advance) against the room the widget gives it (its
// contents less margins, indent, icon and the style's padding). Word-wrapped
// labels and rich labels of several paragraphs or formats count their height
// instead; one-line labels their glyphs' height as drawn, and stacked labels
// the gap between their lines. Push buttons and menu entries are drawn with
// and without their text, so that text run into an icon, a border or the
// menu's edge counts too, and text that the edge of a frame, a page or the
// window cuts off. And the style-sheet warnings Qt logs while the window is
// built.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <functional>
#include <climits>

namespace textfit {

// The style options of a widget, as it paints itself. Reached through a
// pointer to the base class's member (the using-declaration makes it public):
// the widget is no opener, so it is never cast to one.
struct PushButtonOpener : QPushButton
{
    using QPushButton::initStyleOption;
};
struct CheckBoxOpener : QCheckBox
{
    using QCheckBox::initStyleOption;
};
struct RadioButtonOpener : QRadioButton
{
    using QRadioButton::initStyleOption;
};
struct LineEditOpener : QLineEdit
{
    using QLineEdit::initStyleOption;
};
struct ComboBoxOpener : QComboBox
{
    using QComboBox::initStyleOption;
};
struct TabBarOpener : QTabBar
{
    using QTabBar::initStyleOption;
};
struct MenuOpener : QMenu
{
    using QMenu::initStyleOption;
};

// The widget's name after the names of its two nearest named ancestors
// below the window, "frame/row/label".
inline QString pathOf(const QWidget *w, const QWidget *top)
{
    QStringList names;
    for (const QWidget *p = w; p && p != top && names.size() < 3; p = p->parentWidget()) {
        if (p == w)
            names.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                                    : p->objectName());
        else if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            names.prepend(p->objectName());
    }
    return names.join(QLatin1Char('/'));
}

// The widest line, mnemonics ("&") not drawn.
inline int advance(const QFontMetrics &fm, QString text, bool mnemonics)
{
    if (mnemonics)
        text.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

inline QString describe(const QWidget *w, const QWidget *top, const QString &text, const char *what, int need, int room)
{
    return QStringLiteral("%1 \"%2\": %3 needs %4 px, has %5")
        .arg(pathOf(w, top), text, QLatin1String(what))
        .arg(need)
        .arg(room);
}

// The text a label draws and the font it draws it in, when it is one
// paragraph in one format; false for rich text of several (laid out by the
// label's document).
inline bool plainTextOf(const QLabel *label, QString *plain, QFont *font)
{
    const QString text = label->text();
    *plain = text;
    *font = label->font();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return true;
    // One paragraph in one format ("<b>...</b>") is measured as plain text in that font.
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setHtml(text);
    const QTextBlock block = doc.firstBlock();
    if (doc.blockCount() != 1 || block.textFormats().size() != 1)
        return false;
    *font = block.textFormats().first().format.font();
    *plain = block.text();
    return true;
}

// The room a one-line label lays its text out in.
inline QRect textRoom(const QLabel *label, const QFontMetrics &fm)
{
    QRect room = label->contentsRect();
    const int m = label->margin();
    room.adjust(m, m, -m, -m);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - m;
    if (indent > 0) {
        const Qt::Alignment a = label->alignment();
        if (a & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        else if (a & Qt::AlignRight)
            room.setRight(room.right() - indent);
        else if (a & Qt::AlignTop)
            room.setTop(room.top() + indent);
        else if (a & Qt::AlignBottom)
            room.setBottom(room.bottom() - indent);
    }
    return room;
}

// Where a label's text puts its glyphs, in the label's coordinates, drawn as
// the label draws it (its font, fallback fonts included, its room and
// alignment) but with nothing cut: the rows and columns a user sees ink in
// (pixels of at least 40 % cover). Empty for pictures and word-wrapped labels.
inline QRect inkOf(const QLabel *label)
{
    if (!label->pixmap(Qt::ReturnByValue).isNull() || label->wordWrap() || label->text().trimmed().isEmpty()
        || label->width() <= 0 || label->height() <= 0)
        return QRect();
    QString plain;
    QFont font;
    const bool plainLines = label->textFormat() == Qt::PlainText
                            || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
    if (!plainTextOf(label, &plain, &font))
        return QRect();
    const QFontMetrics fm(font, label);
    const QRect room = textRoom(label, fm);
    const int pad = qMax(label->height(), 2 * fm.height()); // room for what sticks out
    QImage canvas(label->width() + 2 * pad, label->height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.translate(pad, pad);
        p.setPen(Qt::black);
        p.setFont(font);
        if (plainLines) {
            int flags = int(label->alignment()) | Qt::TextDontClip;
            if (label->buddy())
                flags |= Qt::TextShowMnemonic;
            p.drawText(room, flags, plain);
        } else {
            // One rich paragraph: laid out in a document placed as the label places it.
            QTextDocument doc;
            doc.setDocumentMargin(0);
            doc.setDefaultFont(label->font());
            doc.setHtml(label->text());
            QTextOption option = doc.defaultTextOption();
            option.setAlignment(label->alignment() & Qt::AlignHorizontal_Mask);
            doc.setDefaultTextOption(option);
            doc.setTextWidth(room.width());
            const int rh = qCeil(doc.size().height());
            int y = room.top();
            if (label->alignment() & Qt::AlignVCenter)
                y += qMax((room.height() - rh) / 2, 0);
            else if (label->alignment() & Qt::AlignBottom)
                y += qMax(room.height() - rh, 0);
            p.translate(room.left(), y);
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette.setColor(QPalette::Text, Qt::black);
            doc.documentLayout()->draw(&p, context);
        }
    }
    int top = -1, bottom = -1, left = canvas.width(), right = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(row[x]) >= 102) {
                if (top < 0)
                    top = y;
                bottom = y;
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(-pad, -pad);
}

// The label's glyphs are drawn inside the room it draws its text in (the
// label cuts them there), not cut at its top or bottom. One row of a glyph's
// edge lost is not seen.
inline void glyphsInside(QLabel *label, const QWidget *top, QStringList &cuts)
{
    const QRect ink = inkOf(label);
    const QRect room = textRoom(label, label->fontMetrics());
    if (ink.isEmpty() || (ink.top() >= room.top() - 1 && ink.bottom() <= room.bottom() + 1))
        return;
    cuts << QStringLiteral("%1 \"%2\": glyphs from y %3 to %4, the text's room from %5 to %6")
                .arg(pathOf(label, top), label->text())
                .arg(ink.top())
                .arg(ink.bottom())
                .arg(room.top())
                .arg(room.bottom());
}

inline void checkLabel(QLabel *label, const QWidget *top, QStringList &cuts)
{
    const QString text = label->text();
    if (text.trimmed().isEmpty()) // a picture or nothing
        return;
    QString plain;
    QFont font;
    const bool rich = !plainTextOf(label, &plain, &font);
    if (label->wordWrap() || rich) {
        // Laid out as the label lays it out: the height it needs at its width,
        // down to the glyphs of the last line (not the room below them).
        const QFontMetrics fm(label->font(), label);
        const int below = qMax(0, fm.tightBoundingRect(plain).bottom() + 1);
        const int need = label->heightForWidth(label->width()) - fm.descent() + below;
        if (need > label->height())
            cuts << describe(label, top, text, "height", need, label->height());
        if (rich && !label->wordWrap() && label->minimumSizeHint().width() > label->width())
            cuts << describe(label, top, text, "width", label->minimumSizeHint().width(), label->width());
        return;
    }
    const QFontMetrics fm(font, label);
    const QRect room = textRoom(label, fm);
    const int need = advance(fm, plain, label->buddy() != nullptr);
    if (need > room.width())
        cuts << describe(label, top, text, "width", need, room.width());
    glyphsInside(label, top, cuts);
}

inline void checkButton(QAbstractButton *button, const QWidget *top, QStringList &cuts)
{
    const QString text = button->text();
    if (text.trimmed().isEmpty())
        return;
    const QFontMetrics fm = button->fontMetrics();
    const int need = advance(fm, text, true);
    QStyle *style = button->style();
    int room = 0;
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        QStyleOptionButton opt;
        (push->*&PushButtonOpener::initStyleOption)(&opt);
        room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push).width();
        if (!opt.icon.isNull())
            room -= opt.iconSize.width() + 4;
        if (opt.features & QStyleOptionButton::HasMenu)
            room -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, push);
    } else if (auto *check = qobject_cast<QCheckBox *>(button)) {
        QStyleOptionButton opt;
        (check->*&CheckBoxOpener::initStyleOption)(&opt);
        QRect r = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check).intersected(check->rect());
        room = r.width() - (opt.icon.isNull() ? 0 : opt.iconSize.width() + 4);
    } else if (auto *radio = qobject_cast<QRadioButton *>(button)) {
        QStyleOptionButton opt;
        (radio->*&RadioButtonOpener::initStyleOption)(&opt);
        QRect r = style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio).intersected(radio->rect());
        room = r.width() - (opt.icon.isNull() ? 0 : opt.iconSize.width() + 4);
    } else if (auto *tool = qobject_cast<QToolButton *>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        // The style's whole size for the text and icon, against the button's.
        if (tool->sizeHint().width() > tool->width())
            cuts << describe(tool, top, text, "width", tool->sizeHint().width(), tool->width());
        return;
    } else {
        return;
    }
    if (need > room)
        cuts << describe(button, top, text, "width", need, room);
}

inline void checkPlaceholder(QLineEdit *edit, const QWidget *top, QStringList &cuts)
{
    const QString text = edit->placeholderText();
    if (text.isEmpty() || !edit->text().isEmpty())
        return;
    QStyleOptionFrame opt;
    (edit->*&LineEditOpener::initStyleOption)(&opt);
    QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    r = r.marginsRemoved(edit->textMargins());
    int room = r.width() - 2 * 2; // the line edit's own margin each side
    for (QWidget *side : edit->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (side->isVisible())
            room -= side->width(); // clear button, actions
    const int need = edit->fontMetrics().horizontalAdvance(text);
    if (need > room)
        cuts << describe(edit, top, text, "placeholder", need, room);
}

inline void checkCombo(QComboBox *combo, const QWidget *top, QStringList &cuts)
{
    const QString text = combo->currentText();
    if (text.isEmpty() || combo->isEditable())
        return;
    QStyleOptionComboBox opt;
    (combo->*&ComboBoxOpener::initStyleOption)(&opt);
    int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
    if (!opt.currentIcon.isNull())
        room -= opt.iconSize.width() + 4;
    const int need = combo->fontMetrics().horizontalAdvance(text);
    if (need > room)
        cuts << describe(combo, top, text, "width", need, room);
}

inline void checkTabs(QTabBar *bar, const QWidget *top, QStringList &cuts)
{
    for (int i = 0; i < bar->count(); ++i) {
        const QString text = bar->tabText(i);
        if (text.trimmed().isEmpty() || !bar->isTabVisible(i))
            continue;
        QStyleOptionTab opt;
        (bar->*&TabBarOpener::initStyleOption)(&opt, i);
        const int room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar).width();
        const int need = advance(bar->fontMetrics(), text, true);
        if (need > room)
            cuts << describe(bar, top, text, "tab width", need, room);
    }
}

// Lines of two labels of one parent, one above the other, closer than this
// read as one block: the glyphs touch (a paragraph's own lines at 14 px are
// some 7 px apart).
constexpr int kLineGap = 4;

// Visible labels of one parent whose glyphs touch or overlap: the drawn ink
// of each (inside its label), in the parent's coordinates.
inline void checkTouching(const QList<QLabel *> &labels, const QWidget *top, QStringList &cuts)
{
    QHash<const QWidget *, QList<QPair<QLabel *, QRect>>> byParent;
    for (QLabel *label : labels) {
        const QRect ink = inkOf(label).intersected(textRoom(label, label->fontMetrics()));
        if (!ink.isEmpty())
            byParent[label->parentWidget()] << qMakePair(label, ink.translated(label->pos()));
    }
    for (const auto &siblings : qAsConst(byParent)) {
        for (int i = 0; i < siblings.size(); ++i) {
            for (int j = i + 1; j < siblings.size(); ++j) {
                QPair<QLabel *, QRect> upper = siblings.at(i), lower = siblings.at(j);
                if (upper.second.top() > lower.second.top())
                    std::swap(upper, lower);
                const bool side = upper.second.right() < lower.second.left() || lower.second.right() < upper.second.left();
                const int gap = lower.second.top() - upper.second.bottom() - 1;
                if (side || gap >= kLineGap)
                    continue;
                cuts << QStringLiteral("%1 \"%2\" and %3 \"%4\": glyphs %5 px apart, need %6")
                            .arg(pathOf(upper.first, top), upper.first->text(), pathOf(lower.first, top),
                                 lower.first->text())
                            .arg(gap)
                            .arg(kLineGap);
            }
        }
    }
}

// A text and what is drawn round it, from two drawings of one widget or
// item: with its text and without it. Pixels that differ are the text's;
// pixels of the drawing without text that differ from its most common colour
// (the background) are the rest: icons, images, borders.
struct DrawnText
{
    QRect text;        // the text's ink; empty when none
    int textPixels = 0;
    int beforeGap = INT_MAX; // columns between the nearest drawn thing left of the text (in its rows) and it
    int afterGap = INT_MAX;  // the same right of it
    bool overlaps = false;   // something drawn under the text's ink
};

inline bool differs(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) > 60 || qAbs(qGreen(a) - qGreen(b)) > 60 || qAbs(qBlue(a) - qBlue(b)) > 60
           || qAbs(qAlpha(a) - qAlpha(b)) > 60;
}

inline DrawnText compareDrawings(const QImage &with, const QImage &without)
{
    DrawnText d;
    QHash<QRgb, int> counts;
    for (int y = 0; y < without.height(); ++y)
        for (int x = 0; x < without.width(); ++x)
            ++counts[without.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (differs(with.pixel(x, y), without.pixel(x, y))) {
                d.text |= QRect(x, y, 1, 1);
                ++d.textPixels;
            }
    if (d.text.isEmpty())
        return d;
    for (int y = d.text.top(); y <= d.text.bottom(); ++y) {
        for (int x = 0; x < without.width(); ++x) {
            if (!differs(without.pixel(x, y), background))
                continue;
            if (x < d.text.left())
                d.beforeGap = qMin(d.beforeGap, d.text.left() - x - 1);
            else if (x > d.text.right())
                d.afterGap = qMin(d.afterGap, x - d.text.right() - 1);
            else
                d.overlaps = true;
        }
    }
    return d;
}

// Text closer than this to an icon or a border reads as run into it.
constexpr int kIconGap = 3;
// Text of a menu entry closer than this to the entry's edge reads as cut.
constexpr int kMenuEdgeGap = 6;

inline QImage drawMenuItem(QMenu *menu, QStyleOptionMenuItem opt, const QRect &rect, bool withText)
{
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(menu->palette().color(menu->backgroundRole()));
    QPainter p(&image);
    p.translate(-rect.topLeft());
    opt.rect = rect;
    if (!withText)
        opt.text.clear();
    menu->style()->drawControl(QStyle::CE_MenuItem, &opt, &p, menu);
    return image;
}

// Every visible entry of an open menu: the width the style gives it against
// what its text, shortcut and icon need, and its text as drawn: whole, clear
// of the entry's edges and of its icon.
inline void checkMenu(QMenu *menu, const QWidget *top, QStringList &cuts)
{
    for (QAction *action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator() || action->text().trimmed().isEmpty())
            continue;
        const QRect rect = menu->actionGeometry(action);
        if (rect.isEmpty())
            continue;
        QStyleOptionMenuItem opt;
        (menu->*&MenuOpener::initStyleOption)(&opt, action);
        // As the menu sizes its entries.
        const QFontMetrics fm(action->font().resolve(menu->font()));
        QString label = action->text();
        int shortcut = 0;
        const int tab = label.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            shortcut = fm.horizontalAdvance(label.mid(tab + 1));
            label = label.left(tab);
        }
        QSize content = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, label);
        content.rwidth() += shortcut;
        const int iconSide = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
        if (!action->icon().isNull() && content.height() < iconSide + 4)
            content.setHeight(iconSide + 4);
        const QSize need = menu->style()->sizeFromContents(QStyle::CT_MenuItem, &opt, content, menu);
        const QString text = action->text();
        const QString name = menu->objectName().isEmpty() ? QStringLiteral("QMenu") : menu->objectName();
        const QString where = (menu == top ? name : pathOf(menu, top)) + QStringLiteral(" entry");
        if (need.width() > rect.width()) {
            cuts << QStringLiteral("%1 \"%2\": width needs %3 px, has %4").arg(where, text).arg(need.width()).arg(rect.width());
            continue;
        }
        // As drawn: the text's ink in the entry, against the ink it has in a
        // much wider one (cut or elided if less).
        const DrawnText drawn = compareDrawings(drawMenuItem(menu, opt, rect, true), drawMenuItem(menu, opt, rect, false));
        const QRect wide(rect.topLeft(), QSize(rect.width() + 400, rect.height()));
        const DrawnText whole = compareDrawings(drawMenuItem(menu, opt, wide, true), drawMenuItem(menu, opt, wide, false));
        if (drawn.text.isEmpty())
            continue;
        if (drawn.textPixels * 20 < whole.textPixels * 19)
            cuts << QStringLiteral("%1 \"%2\": drawn cut (%3 of %4 text pixels)")
                        .arg(where, text)
                        .arg(drawn.textPixels)
                        .arg(whole.textPixels);
        else if (drawn.text.left() < kMenuEdgeGap || rect.width() - 1 - drawn.text.right() < kMenuEdgeGap)
            cuts << QStringLiteral("%1 \"%2\": text from x %3 to %4 of an entry %5 px wide, needs %6 px at each edge")
                        .arg(where, text)
                        .arg(drawn.text.left())
                        .arg(drawn.text.right())
                        .arg(rect.width())
                        .arg(kMenuEdgeGap);
        else if (drawn.overlaps || drawn.beforeGap < kIconGap || drawn.afterGap < kIconGap)
            cuts << QStringLiteral("%1 \"%2\": text %3 px from its icon, needs %4")
                        .arg(where, text)
                        .arg(drawn.overlaps ? 0 : qMin(drawn.beforeGap, drawn.afterGap))
                        .arg(kIconGap);
    }
}

// A push button's text clear of what else it draws: its icon or image (also
// one of its style sheet), its border.
inline void checkButtonDrawing(QPushButton *button, const QWidget *top, QStringList &cuts)
{
    QStyleOptionButton opt;
    (button->*&PushButtonOpener::initStyleOption)(&opt);
    if (!opt.icon.isNull()) // the style keeps its own room between icon and text (and centres the icon alone)
        return;
    const auto draw = [button, &opt](bool withText) {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QStyleOptionButton o = opt;
        if (!withText)
            o.text.clear();
        button->style()->drawControl(QStyle::CE_PushButton, &o, &p, button);
        return image;
    };
    const DrawnText drawn = compareDrawings(draw(true), draw(false));
    if (drawn.text.isEmpty())
        return;
    if (drawn.overlaps || drawn.beforeGap < kIconGap || drawn.afterGap < kIconGap)
        cuts << QStringLiteral("%1 \"%2\": text %3 px from the icon or border drawn beside it, needs %4")
                    .arg(pathOf(button, top), button->text())
                    .arg(drawn.overlaps ? 0 : qMin(drawn.beforeGap, drawn.afterGap))
                    .arg(kIconGap);
}

// The part of a widget that its ancestors up to top leave visible, in the
// widget's coordinates; a null rectangle for a widget in a scroll area's
// view, which shows its content in part on purpose.
inline QRect unclipped(const QWidget *w, const QWidget *top)
{
    QRect visible = w->rect();
    if (w == top)
        return visible;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()))
            if (area->viewport() == p)
                return QRect();
        visible &= QRect(w->mapFrom(p, QPoint()), p->size());
        if (p == top)
            break;
    }
    return visible;
}

// A text whose ink (or, for a button, the whole button) lies in part outside
// what its ancestors show: cut by the edge of a frame, a page or the window.
inline void checkClipped(QWidget *w, const QWidget *top, QStringList &cuts)
{
    QString text;
    QRect ink;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        text = label->text();
        ink = inkOf(label);
        if (ink.isEmpty() && !text.trimmed().isEmpty())
            ink = label->contentsRect();
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        text = button->text();
        ink = button->rect();
    }
    // What the widget's own rectangle cuts is its own check's.
    ink &= w->rect();
    if (text.trimmed().isEmpty() || ink.isEmpty())
        return;
    const QRect visible = unclipped(w, top);
    // A glyph's edge one pixel over is not seen.
    if (visible.isNull() || visible.adjusted(-1, -1, 1, 1).contains(ink))
        return;
    const QRect inTop = ink.translated(w->mapTo(top, QPoint()));
    const QRect shownInTop = visible.translated(w->mapTo(top, QPoint()));
    cuts << QStringLiteral("%1 \"%2\": drawn at y %3 to %4, x %5 to %6 of the window, shown only y %7 to %8, x %9 to %10")
                .arg(pathOf(w, top), text)
                .arg(inTop.top())
                .arg(inTop.bottom())
                .arg(inTop.left())
                .arg(inTop.right())
                .arg(shownInTop.top())
                .arg(shownInTop.bottom())
                .arg(shownInTop.left())
                .arg(shownInTop.right());
}

// Cut texts of the visible widgets under top; widgets whose names are in
// elided shorten their text on purpose (data, with the whole text as tool tip).
inline QStringList cutTexts(QWidget *top, const QSet<QString> &elided = {})
{
    QStringList cuts;
    QList<QLabel *> labels;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    if (qobject_cast<QMenu *>(top))
        widgets.prepend(top);
    for (QWidget *w : qAsConst(widgets)) {
        if (!w->isVisible() || w->width() <= 0)
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            labels << label;
        if (elided.contains(w->objectName()))
            continue;
        checkClipped(w, top, cuts);
        if (auto *label = qobject_cast<QLabel *>(w))
            checkLabel(label, top, cuts);
        else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            checkButton(button, top, cuts);
            if (auto *push = qobject_cast<QPushButton *>(button))
                checkButtonDrawing(push, top, cuts);
        } else if (auto *menu = qobject_cast<QMenu *>(w))
            checkMenu(menu, top, cuts);
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            checkPlaceholder(edit, top, cuts);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            checkCombo(combo, top, cuts);
        else if (auto *bar = qobject_cast<QTabBar *>(w))
            checkTabs(bar, top, cuts);
    }
    checkTouching(labels, top, cuts);
    return cuts;
}

// The cut texts of the menu that open (a click, a key) shows, while it shows
// (a menu may run its own event loop until closed); the menu is closed after.
// False when no menu showed within timeoutMs.
inline bool openMenuCuts(const std::function<void()> &open, QStringList *cuts, int timeoutMs = 5000)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(w);
            if (!menu || !menu->isVisible())
                continue;
            poll.stop();
            seen = true;
            *cuts = cutTexts(menu);
            menu->close();
            return;
        }
    });
    poll.start();
    QElapsedTimer waited;
    waited.start();
    open();
    while (!seen && waited.elapsed() < timeoutMs)
        QTest::qWait(50);
    poll.stop();
    return seen;
}

// Style-sheet warnings, counted while installed (one per process).
class SheetWarnings
{
public:
    SheetWarnings() { s_previous = qInstallMessageHandler(&SheetWarnings::handle); }
    ~SheetWarnings() { qInstallMessageHandler(s_previous); }
    static QStringList &seen()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // An unknown property comes as a debug message, a sheet that does not parse as a warning.
        if (message.startsWith(QLatin1String("Unknown property")) || message.startsWith(QLatin1String("Could not parse")))
            seen() << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace textfit
