#include "QtMessageBoxes.h"

#include "UiBridge.h"

#include <QApplication>
#include <QMessageBox>

int QtMessageBoxes::ShowHere(const std::string& text, const std::string& caption, unsigned type)
{
    QMessageBox box(QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (type & 0xF) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return IDOK;
    }
}

int QtMessageBoxes::Show(const std::string& text, const std::string& caption, unsigned type)
{
    if (m_bridge.IsGuiThread()) return ShowHere(text, caption, type);
    return m_bridge.Send([=] { return ShowHere(text, caption, type); });
}

void QtMessageBoxes::Post(const std::string& text, const std::string& caption, unsigned type)
{
    m_bridge.Post([=] { ShowHere(text, caption, type); });
}
