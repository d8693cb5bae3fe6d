/*
 * Shows each error's text in a message box with an OK button.
 */
#include "KavrexTabUserDisp.h"

#include "MessageBoxes.h"

void CKavrexTabUserDisp::OnError(const std::string& text, int32_t, int32_t) { ShowMessageBox(text, MB_OK); }
