#pragma once
#include <QRect>
#include <QStringList>

class QWidget;

// Dialog units of the dialog font, in pixels: a quarter of its average Latin letter width
// across, an eighth of its height down, as the template's own platform reckons them. Taken
// from the application font on first use (window thread only).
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

// The template's captions were fitted to its own font, whose Cyrillic letters are no wider
// than its Latin ones; at a font where they are, a control whose caption would be cut off
// takes a narrower face of the same font. `texts` are all the captions the control shows;
// none given: its caption now (a combo box: its items).
void NarrowToFit(QWidget& control, const QStringList& texts = {});
