// The host's file-cache clearer: told the path of every result file a reader has closed.
#pragma once

#include <string>
#include <vector>

#include "rxApi.h"

class RX_API rxFileCacheClearer {
public:
    // May answer null when the host runs without a file cache.
    static rxFileCacheClearer* GetInstance();
    void AddFileName(const char* path);

    // Stand-in only: what the host was told so far, and switches for tests.
    const std::vector<std::string>& FileNames() const { return fileNames; }
    void ClearFileNames() { fileNames.clear(); }
    static void SetAvailable(bool available);

private:
    std::vector<std::string> fileNames;
};
