#pragma once
#include <QAbstractItemView>

// The report lists' grid: a line below every row and right of every cell.
inline void ShowGridLines(QAbstractItemView& view)
{
    view.setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); "
                                      "border-bottom: 1px solid palette(mid); }"));
}
