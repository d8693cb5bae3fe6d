#include "DialogUnits.h"

#include <QApplication>
#include <QFontMetricsF>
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
    // The letters the dialog's own texts are written in, Latin and Cyrillic; the wider average
    // decides, so that neither script is clipped.
    static const QString kLatin = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    static const QString kCyrillic = QString::fromUtf8(
        "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
    const double latin = metrics.horizontalAdvance(kLatin) / kLatin.size();
    const double cyrillic = metrics.horizontalAdvance(kCyrillic) / kCyrillic.size();
    // Never below the template's own font at 96 DPI (6 by 13 pixels, 1.5 pixels a unit across).
    return {std::max({latin, cyrillic, 6.0}), std::max(std::ceil(metrics.height()), 13.0)};
}

const BaseUnits& Units()
{
    static const BaseUnits units = Measure();
    return units;
}
}  // namespace

double DluScaleX() { return Units().x / 4.0; }
double DluScaleY() { return Units().y / 8.0; }
int DluX(int x) { return static_cast<int>(std::lround(x * DluScaleX())); }
int DluY(int y) { return static_cast<int>(std::lround(y * DluScaleY())); }
int FontPixelsX(int pixels) { return static_cast<int>(std::lround(pixels * DluScaleX() / 1.5)); }
