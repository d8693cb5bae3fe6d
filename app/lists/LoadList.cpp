/*
 * Sets up the device list view over its LoadListModel and passes row additions and image changes
 * on to the model. Exceptions in Init and SetRowImage are counted through CountCaught, with codes
 * 58 and 62, instead of being let out.
 */
#include "LoadList.h"

#include "AppLogs.h"
#include "DialogUnits.h"
#include "DeviceRegistry.h"
#include "GridLines.h"

#include <QHeaderView>

CLoadList::CLoadList(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // what keeps 20,000 rows quick
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(&m_model);
}

void CLoadList::Init(CKavrexDlg*)
{
    try {
        const CDeviceRegistry* registry = GetRegistry();
        // Tool tips stay on when there is no registry, or when the registry's recorded major OS
        // version is 6 or higher.
        m_model.SetToolTips(registry == nullptr || registry->m_osvi.dwMajorVersion >= 6);
        ShowGridLines(*this);  // whole rows are selected already
        header()->setStretchLastSection(false);
        // Each column's template-font width is scaled to the current font; for example, the status
        // column's 276 pixels go through FontPixelsX.
        for (int c = 0; c < LoadListModel::kColumns; ++c) header()->resizeSection(c, FontPixelsX(LoadListModel::ColumnWidth(c)));
    } catch (...) {
        CountCaught(58);
    }
}

int CLoadList::AddTask(Device* device) { return m_model.AddTask(device); }

bool CLoadList::SetRowImage(int row, int image)
{
    try {
        return m_model.SetImage(row, image);
    } catch (...) {
        CountCaught(62);
        return false;
    }
}
