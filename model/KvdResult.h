// The opened result file as the host's result: one subcase over the file's time steps.
#pragma once

#include <string>

#include "file/KvdFile.h"
#include "rxResult.h"

class rxSimulation;
class rxSubcase;

namespace kvd {

class KvdResult : public rxResult {
public:
    // Opens the file in full mode; a result is made whatever the file held.
    explicit KvdResult(const char* fileName);
    ~KvdResult() override;

    int ReadNumSubcases() override;
    rxSubcase* ReadSubcase(int index) override;

    KvdFile& File() { return file; }

private:
    KvdFile file;
};

// The file behind a subcase or simulation of this reader, reached through the owning result.
KvdFile& ResultFile(rxSubcase& subcase);
KvdFile& ResultFile(rxSimulation& simulation);

}  // namespace kvd
