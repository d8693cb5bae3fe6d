/*
 * Converts dialog-template coordinates into pixels for the application font, and lets a control
 * whose caption would be cut off switch to a narrower stretch of that font. Measure reads the font
 * once through Units, which keeps the result in a function-local static. The Dlu functions scale
 * by a quarter of the average letter width and an eighth of the height. NarrowToFit gets the
 * pixels a caption may use from CaptionRoom, and gets what the control must show from the given
 * texts or from Captions. Fits then checks whether every text's advance lies within that room.
 */
#include "DialogUnits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <cmath>

namespace {
struct BaseUnits {
    double x;
    double y;
};

BaseUnits Measure()
{
    const QFontMetricsF metrics(QApplication::font());
    // The average advance over the 52 letters: for example, a string advance of 364 pixels gives
    // 7.0 pixels a letter.
    static const QString kLatin = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = metrics.horizontalAdvance(kLatin) / kLatin.size();
    // Never below the template's own font at 96 DPI (6 by 13 pixels, 1.5 pixels a unit across).
    return {std::max(average, 6.0), std::max(std::ceil(metrics.height()), 13.0)};
}

const BaseUnits& Units()
{
    // Measured once, on the first call; a later change of the application font does not change the
    // units.
    static const BaseUnits units = Measure();
    return units;
}

// The pixels a control has for its caption, or -1 for a control without one.
int CaptionRoom(const QWidget& control)
{
    if (qobject_cast<const QLabel*>(&control)) return control.width();
    if (auto* check = qobject_cast<const QCheckBox*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(check);
        // The room is the width to the right of the indicator, from the left edge of the contents
        // rectangle.
        return check->width() - check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).left();
    }
    // The style's button margin is taken off both sides.
    if (auto* button = qobject_cast<const QPushButton*>(&control))
        return button->width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        // The style draws the selected item one pixel in from either side of its field.
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width() - 2;
    }
    // Other widgets have no caption room, so NarrowToFit leaves their font alone.
    return -1;
}

QStringList Captions(const QWidget& control)
{
    if (auto* label = qobject_cast<const QLabel*>(&control)) return {label->text()};
    // QAbstractButton covers check boxes and push buttons; a combo box falls through to its item
    // list, and any other widget gets an empty list.
    if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return {button->text()};
    QStringList items;
    if (auto* combo = qobject_cast<const QComboBox*>(&control))
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

bool Fits(const QFont& font, const QStringList& texts, int room)
{
    const QFontMetricsF metrics(font);
    return std::all_of(texts.begin(), texts.end(),
                       [&](const QString& text) { return metrics.horizontalAdvance(text) <= room; });
}
}  // namespace

double DluScaleX() { return Units().x / 4.0; }
double DluScaleY() { return Units().y / 8.0; }
// Example: with an average width of 7.0 the scale is 1.75, so DluX(50) is lround(87.5), which is
// 88.
int DluX(int x) { return static_cast<int>(std::lround(x * DluScaleX())); }
int DluY(int y) { return static_cast<int>(std::lround(y * DluScaleY())); }
int FontPixelsX(int pixels) { return static_cast<int>(std::lround(pixels * DluScaleX() / 1.5)); }

void NarrowToFit(QWidget& control, const QStringList& texts)
{
    const int room = CaptionRoom(control);
    const QStringList captions = texts.isEmpty() ? Captions(control) : texts;
    // A control with no room, with no captions, or whose captions already fit keeps its font
    // unchanged.
    if (room < 0 || captions.isEmpty() || Fits(control.font(), captions, room)) return;
    QFont font = control.font();
    // The narrowest face when none fits: the least is cut off.
    for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        font.setStretch(stretch);
        if (Fits(font, captions, room)) break;
    }
    control.setFont(font);
}
