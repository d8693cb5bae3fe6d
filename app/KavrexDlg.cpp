/*
 * Builds the empty main dialog with its title and a starting size of 1012 by 544 pixels.
 */
#include "KavrexDlg.h"

CKavrexDlg::CKavrexDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kavrex"));
    resize(1012, 544);
}
