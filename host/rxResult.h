// Base of a reader's result: one opened result file, with its subcases.
#pragma once

#include <string>
#include <vector>

#include "rxApi.h"
#include "rxObject.h"

class rxSubcase;

class RX_API rxResult : public rxObject {
public:
    explicit rxResult(const char* fileName);
    ~rxResult() override;

    // The last release frees the subcases before the result itself.
    int Release() override;

    // Framework operations; the first asks ReadNumSubcases once, the second ReadSubcase once per index.
    virtual int GetNumSubcases();
    virtual rxSubcase* GetSubcase(int index);
    virtual int GetDefaultResultSystemID();
    virtual int GetShellElemSysCalcMethod();
    virtual bool DataIsTabular();

    // Reader hooks.
    virtual int ReadNumSubcases();
    virtual rxSubcase* ReadSubcase(int index);

    const std::string& GetFileName() const { return fileName; }

private:
    void CountSubcases();
    void ReleaseSubcases();

    std::string fileName;
    bool subcasesCounted = false;
    std::vector<rxSubcase*> subcases;
    std::vector<bool> subcaseRead;
};
