/*
 * Makes places as CPunct, shows each load message in an information box and loads a file's PULT
 * element.
 */
#include "Root.h"

#include "MessageBoxes.h"
#include "Punct.h"

std::unique_ptr<CPunctB> CRoot::NewPunct() { return std::make_unique<CPunct>(this); }

void CRoot::OnMessage(const std::string& text, int32_t) { ShowMessageBox(text, MB_OK | MB_ICONINFORMATION); }

void CRoot::XMLLoadFile(const std::string& path) { LoadFileElement(path, "PULT"); }
