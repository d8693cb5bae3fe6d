#pragma once
#include "TabUserDisp.h"

// The program's users root: an XMLCreate failure is shown, load messages are dropped.
class CKavrexTabUserDisp : public CTabUserDisp {
public:
    CKavrexTabUserDisp() = default;

    void OnMessage(const std::string&, int32_t) override {}
    void OnError(const std::string& text, int32_t code, int32_t flag) override;
};
