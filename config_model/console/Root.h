#pragma once
#include "RootB.h"

// The program's root of a loaded geography (the console file's or the dispatch server's).
// Messages of a load are shown to the user one box at a time; XMLCreate failures are silent.
class CRoot : public CRootB {
public:
    CRoot() = default;

    std::unique_ptr<CPunctB> NewPunct() override;
    void OnMessage(const std::string& text, int32_t arg) override;
    void OnError(const std::string&, int32_t, int32_t) override {}
    // Loads the first PULT element of a file; throws ErrorXML.
    void XMLLoadFile(const std::string& path);
};
