#include "UpdateList.h"

CUpdateList::CUpdateList(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
}

void CUpdateList::Init(CKavrexDlg*) {}

int CUpdateList::AddDevice(FirmwareSelection*, Device*) { return -1; }

void CUpdateList::DeleteAllItems() {}

std::vector<Device*> CUpdateList::GetCheckedDevices() const { return {}; }

int CUpdateList::FindRow(const Device*) const { return -1; }

int CUpdateList::RowCount() const { return 0; }

Device* CUpdateList::ItemData(int) const { return nullptr; }

std::string CUpdateList::ItemText(int, int) const { return {}; }

void CUpdateList::SetItemText(int, int, const std::string&) {}

bool CUpdateList::IsChecked(int) const { return false; }

void CUpdateList::SetChecked(int, bool) {}

void CUpdateList::ResortIfByStatus() {}

void CUpdateList::SortByStatus() {}
