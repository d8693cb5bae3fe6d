/*
 * Sends message boxes to one installed service, held in an atomic pointer so that any thread may
 * show a box while the service is installed or removed.
 */
#include "MessageBoxes.h"

#include <atomic>

namespace {
std::atomic<MessageBoxes*> g_boxes{nullptr};

// The low four bits pick the button set, e.g. MB_YESNOCANCEL answers IDYES when no service is
// installed.
int FirstButton(unsigned type)
{
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}
}  // namespace

MessageBoxes* GetMessageBoxes() { return g_boxes.load(); }
void SetMessageBoxes(MessageBoxes* boxes) { g_boxes.store(boxes); }

int ShowMessageBox(const std::string& text, unsigned type, const std::string& caption)
{
    if (MessageBoxes* b = g_boxes.load()) return b->Show(text, caption, type);
    return FirstButton(type);
}

void PostMessageBox(const std::string& text, unsigned type, const std::string& caption)
{
    // Without a service, a posted box is dropped.
    if (MessageBoxes* b = g_boxes.load()) b->Post(text, caption, type);
}
