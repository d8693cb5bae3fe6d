#pragma once
#include <QRect>

// Dialog units of the dialog font, in pixels: a quarter of its average letter width across,
// an eighth of its height down, so a caption laid out for the dialog font fits whatever font
// this desktop gives. Taken from the application font on first use (window thread only).
double DluScaleX();
double DluScaleY();

int DluX(int x);
int DluY(int y);
// A width in pixels of the template's font (such as a list column's), at the font in use.
int FontPixelsX(int pixels);
inline QRect DluRect(int left, int top, int width, int height)
{
    return QRect(DluX(left), DluY(top), DluX(width), DluY(height));
}
