#pragma once
#include "MessageBoxes.h"

#include <atomic>
#include <vector>

class QMessageBox;
class UiBridge;

// Qt message boxes with plain-text formatting, always shown on the GUI thread.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(UiBridge& bridge) : m_bridge(bridge) {}
    int Show(const std::string& text, const std::string& caption, unsigned type) override;
    void Post(const std::string& text, const std::string& caption, unsigned type) override;

    // On the GUI thread, once the program is to end: the boxes open now close, and every later
    // one is not shown; each answers as its Escape key would (Cancel, else No, else OK).
    void CloseAll();

private:
    int ShowHere(const std::string& text, const std::string& caption, unsigned type);
    static int EscapeAnswer(unsigned type);
    UiBridge& m_bridge;
    std::atomic<bool> m_bClosed{false};
    std::vector<QMessageBox*> m_open;  // GUI thread only; innermost last
};
