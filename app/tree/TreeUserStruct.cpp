#include "TreeUserStruct.h"

CTreeUserStruct::CTreeUserStruct(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

void CTreeUserStruct::Init(int) {}

void CTreeUserStruct::Rebuild(uint64_t) {}

void CTreeUserStruct::SetItemImage(uint64_t, int) {}
