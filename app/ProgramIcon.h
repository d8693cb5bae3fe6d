#pragma once
#include <QApplication>
#include <QIcon>
#include <QStyle>

// The program's own icon: the main window's and the about box's.
inline QIcon ProgramIcon() { return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon); }
