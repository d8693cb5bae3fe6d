#include "KavrexDlg.h"

#include "Device.h"

bool CKavrexDlg::IsShown(const Device*) const { return true; }

void CKavrexDlg::UpdateStartButton() {}

std::string CKavrexDlg::StatusLine() const { return {}; }

int CKavrexDlg::UpdateStatusLine() { return 0; }

std::string CKavrexDlg::BuildReport() const { return {}; }

void CKavrexDlg::Shutdown() {}
