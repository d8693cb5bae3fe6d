#pragma once
#include "Disp.h"

// Holds the network-structure document. Never connected: nothing is sent through it.
class CQelvoPult : public CDisp {
public:
    int32_t SendFrame(CPult& pult, CPack& pack) override;
};
