// Results: subcases are asked of the reader once per index and kept until the result goes.
#include "rxResult.h"

#include "rxSubcase.h"

// Fills its subcase table on demand: the public getters first run CountSubcases, which sizes two
// parallel vectors from ReadNumSubcases, and GetSubcase then fills one slot through ReadSubcase.
// The table keeps the reference the reader hands over, so callers get a borrowed pointer.
rxResult::rxResult(const char* name) : fileName(name != nullptr ? name : "") {}

rxResult::~rxResult() { ReleaseSubcases(); }

int rxResult::Release() {
    // A count of 1 means this call is the last. Releasing here, before destruction starts, lets
    // subcases go while the derived result is still whole; the destructor's second pass then finds
    // only null slots.
    if (RefCount() == 1) {
        ReleaseSubcases();
    }
    return rxObject::Release();
}

void rxResult::CountSubcases() {
    if (subcasesCounted) {
        return;
    }
    subcasesCounted = true;
    const int count = ReadNumSubcases();
    if (count > 0) {
        subcases.assign(static_cast<std::size_t>(count), nullptr);
        subcaseRead.assign(static_cast<std::size_t>(count), false);
    }
}

void rxResult::ReleaseSubcases() {
    for (rxSubcase*& subcase : subcases) {
        if (subcase != nullptr) {
            subcase->Release();
            subcase = nullptr;
        }
    }
}

int rxResult::GetNumSubcases() {
    CountSubcases();
    return static_cast<int>(subcases.size());
}

rxSubcase* rxResult::GetSubcase(int index) {
    CountSubcases();
    if (index < 0 || static_cast<std::size_t>(index) >= subcases.size()) {
        return nullptr;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (!subcaseRead[slot]) {
        // Marked before the read, so a null answer is remembered and the reader is not asked again
        // for that index.
        subcaseRead[slot] = true;
        subcases[slot] = ReadSubcase(index);
    }
    return subcases[slot];
}

int rxResult::GetDefaultResultSystemID() { return 0; }
int rxResult::GetShellElemSysCalcMethod() { return 0; }
bool rxResult::DataIsTabular() { return false; }
int rxResult::ReadNumSubcases() { return 0; }
rxSubcase* rxResult::ReadSubcase(int /*index*/) { return nullptr; }
