#include "KavrexDlg.h"

#include <QComboBox>

void CKavrexDlg::ConnectSourceHandlers()
{
    connect(m_cbSource, &QComboBox::activated, this, [this] { OnCbnSelchangeSource(); });
}

void CKavrexDlg::OnCbnSelchangeSource() {}

void CKavrexDlg::RefillUpdateList() {}

int CKavrexDlg::OnShowAll()
{
    OnShowAllDevices();
    return 1;
}

void CKavrexDlg::OnShowAllDevices() {}

void CKavrexDlg::OnTvnSelchangedTree(uint64_t) {}

void CKavrexDlg::OnNMRClickTree(const QPoint&) {}

void CKavrexDlg::OnCollapseAll() {}

void CKavrexDlg::OnExpandLevel1() {}

void CKavrexDlg::OnExpandLevel2() {}

void CKavrexDlg::OnExpandLevel3() {}

void CKavrexDlg::ShowDistrict(CPunct*, int) {}

void CKavrexDlg::ShowStreet(CStreet*, int) {}

void CKavrexDlg::ShowHouse(CHome*, int) {}

void CKavrexDlg::ShowSubnet(CPult*) {}

void CKavrexDlg::ShowNode(const NetItemData&) {}

void CKavrexDlg::ShowSlot(const NetItemData&) {}

std::vector<uint64_t> CKavrexDlg::GetChildItems(uint64_t) const { return {}; }

void CKavrexDlg::CollapseSubtrees(const std::vector<uint64_t>&) {}

void CKavrexDlg::ExpandItems(const std::vector<uint64_t>&) {}

bool CKavrexDlg::AllAwaitInit() const { return true; }

bool CKavrexDlg::IsSetInitialised() const { return true; }
