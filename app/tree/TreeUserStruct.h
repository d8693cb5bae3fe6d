#pragma once
#include <QTreeWidget>

#include <cstdint>
#include <vector>

class CKavrexDlg;

// The location tree (control 1000). Item handles outside the tree are opaque ids; unknown or
// stale ids are ignored.
class CTreeUserStruct : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeUserStruct(QWidget* parent = nullptr);

    void Init(int images);
    // The tree of the current location source; `select` the item to select afterwards (0 none).
    void Rebuild(uint64_t select = 0);
    // Image and selected image of an item.
    void SetItemImage(uint64_t item, int image);

    int m_nImgUpdate = 0;
};
