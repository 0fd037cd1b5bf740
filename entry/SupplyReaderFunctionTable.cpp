// The plug-in's one exported function: it fills the host's reader function table.
#include <cstring>

#include "ReaderFunctionTable.h"
#include "entry/ReaderEntry.h"

namespace {

constexpr char kReaderName[] = "Orvane Kvd File";
constexpr char kReaderFilter[] = "Orvane Kvd File (*.Kvd)|*.Kvd|";

static_assert(sizeof kReaderName == 16);
static_assert(sizeof kReaderFilter == 31);

}  // namespace

// Writes the name, the filter and the two entry points, each with its terminating zero, and
// leaves every other byte of the host's table as it was.
extern "C" __attribute__((visibility("default"))) bool SupplyReaderFunctionTable(ReaderFunctionTable* table) {
    std::memcpy(table->name, kReaderName, sizeof kReaderName);
    std::memcpy(table->filter, kReaderFilter, sizeof kReaderFilter);
    table->probe = &kvd::ProbeResultFile;
    table->open = &kvd::OpenResultFile;
    return true;
}
