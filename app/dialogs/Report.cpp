/*
 * Shows the given text read-only in a fixed-size dialog laid out in dialog units, with the view
 * scrolled to the end and a default OK button that accepts.
 */
#include "Report.h"

#include "DialogUnits.h"

#include <QPlainTextEdit>
#include <QPushButton>

CReport::CReport(const std::string& text, QWidget* parent) : QDialog(parent), m_strText(text)
{
    setWindowTitle(QStringLiteral("Отчёт"));
    setFixedSize(DluX(675), DluY(308));
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("ctl1008"));
    m_edit->setReadOnly(true);
    m_edit->setGeometry(DluRect(7, 7, 661, 273));
    // The text is set once, here; later changes to m_strText are not shown.
    m_edit->setPlainText(QString::fromStdString(m_strText));
    m_edit->moveCursor(QTextCursor::End);  // scrolls down as the original did
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    ok->setGeometry(DluRect(618, 287, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
