#pragma once

class CPult;
class CUm;
class CSlot;
class CLift;

// What an item of the network tree stands for; only the fields of its kind are set.
struct NetItemData {
    enum Kind : int { Subnet = 0, Node = 1, Slot = 2, LiftUnit = 3 };

    int kind = Subnet;
    int subnetNumber = 0;  // nodes and slots
    int nodeNumber = 0;    // nodes and slots
    int slotNumber = 0;    // slots; -1 for nodes
    CPult* subnet = nullptr;
    CUm* node = nullptr;
    CSlot* slot = nullptr;
    CLift* lift = nullptr;  // the console lift of a lift unit
};
