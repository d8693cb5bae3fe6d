#pragma once
#include "MessageBoxes.h"

class UiBridge;

// Qt message boxes with plain-text formatting, always shown on the GUI thread.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(UiBridge& bridge) : m_bridge(bridge) {}
    int Show(const std::string& text, const std::string& caption, unsigned type) override;
    void Post(const std::string& text, const std::string& caption, unsigned type) override;

private:
    static int ShowHere(const std::string& text, const std::string& caption, unsigned type);
    UiBridge& m_bridge;
};
