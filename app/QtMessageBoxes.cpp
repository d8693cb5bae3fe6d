/*
 * Shows message boxes described by a Win32-style type word through QMessageBox, always on the GUI
 * thread. Show calls ShowHere directly when already on that thread, and otherwise sends it through
 * the bridge and waits; Post queues it without waiting. The low nibble of the type picks the
 * buttons and the next nibble picks the icon. ShowHere records each open box in m_open, so
 * CloseAll can reject the boxes innermost first. Once m_bClosed is set, every box answers with
 * EscapeAnswer without being shown.
 */
#include "QtMessageBoxes.h"

#include "UiBridge.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>

int QtMessageBoxes::EscapeAnswer(unsigned type)
{
    // Example: MB_YESNO answers IDNO, and an unknown button code answers IDOK.
    switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

void QtMessageBoxes::CloseAll()
{
    m_bClosed = true;
    // A copy is walked, so that entries erased when their exec returns cannot disturb the loop.
    const std::vector<QMessageBox*> open = m_open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->done(QDialog::Rejected);
}

int QtMessageBoxes::ShowHere(const std::string& text, const std::string& caption, unsigned type)
{
    if (m_bClosed) return EscapeAnswer(type);
    // Parented to the active window, if there is one, so that the box stays above it.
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
    m_open.push_back(&box);
    // exec runs a nested event loop; a CloseAll during that loop sets m_bClosed, which is checked
    // again below.
    const int answer = box.exec();
    m_open.erase(std::find(m_open.begin(), m_open.end(), &box));
    // A box closed by CloseAll answers as its Escape key would, whatever its exec returned.
    if (m_bClosed) return EscapeAnswer(type);
    switch (answer) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    // Any other result, Ok included, maps to IDOK.
    default: return IDOK;
    }
}

int QtMessageBoxes::Show(const std::string& text, const std::string& caption, unsigned type)
{
    if (m_bClosed) return EscapeAnswer(type);
    if (m_bridge.IsGuiThread()) return ShowHere(text, caption, type);
    // Blocks until the GUI thread answers; Send returns 0 if the bridge stops first.
    return m_bridge.Send([=, this] { return ShowHere(text, caption, type); });
}

void QtMessageBoxes::Post(const std::string& text, const std::string& caption, unsigned type)
{
    if (m_bClosed) return;
    // Neither waits nor returns an answer; the texts are captured by copy for the queued call.
    m_bridge.Post([=, this] { ShowHere(text, caption, type); });
}
