/*
 * Builds the fixed-size about box from dialog-unit positions: the icon, the name, a read-only
 * field with the application's version, and a default OK button that accepts.
 */
#include "AboutDlg.h"

#include "DialogUnits.h"
#include "KavrexApp.h"
#include "ProgramIcon.h"
#include "Text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("О проекте Kavrex"));
    setFixedSize(DluX(215), DluY(62));
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    // The icon stays 32 by 32 pixels whatever the font; only its position is given in dialog
    // units.
    icon->setGeometry(DluX(14), DluY(14), 32, 32);
    auto* name = new QLabel(QStringLiteral("Kavrex"), this);
    name->setTextFormat(Qt::PlainText);
    name->setGeometry(DluRect(41, 15, 32, 8));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("ctl1008"));
    m_edit->setReadOnly(true);
    m_edit->setGeometry(DluRect(91, 14, 117, 13));
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    ok->setGeometry(DluRect(158, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The content is set, not appended: repainting shows the version once.
    const CKavrexApp* app = TheApp();
    // Without an application object the field shows 0.0.0.0.
    const uint16_t* v = app ? app->m_wVersion : nullptr;
    m_edit->setText(QString::fromStdString(
        v ? Format("%d.%d.%d.%d", v[0], v[1], v[2], v[3]) : std::string("0.0.0.0")));
}
