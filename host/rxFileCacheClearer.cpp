// The file-cache clearer singleton; it records every path it is told.
#include "rxFileCacheClearer.h"

namespace {

bool available = true;

}  // namespace

rxFileCacheClearer* rxFileCacheClearer::GetInstance() {
    static rxFileCacheClearer instance;
    return available ? &instance : nullptr;
}

void rxFileCacheClearer::AddFileName(const char* path) { fileNames.emplace_back(path != nullptr ? path : ""); }

void rxFileCacheClearer::SetAvailable(bool isAvailable) { available = isAvailable; }
