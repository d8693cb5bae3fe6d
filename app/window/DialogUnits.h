#pragma once
#include <QRect>
#include <cmath>

// Dialog units of the 8-point dialog font at 96 DPI, in pixels.
inline int DluX(int x) { return static_cast<int>(std::lround(x * 1.5)); }
inline int DluY(int y) { return static_cast<int>(std::lround(y * 1.625)); }
inline QRect DluRect(int left, int top, int width, int height)
{
    return QRect(DluX(left), DluY(top), DluX(width), DluY(height));
}
