#pragma once
#include "LogFile.h"

// The event log: what was done to which device and how long it took ("Kavrex_%07d.Log").
class CSocLog : public CLogFile {
public:
    CSocLog() : CLogFile(".Log", true) {}
};
