// The host's table of a reader plug-in: its name, file filter and entry points, at fixed offsets.
#pragma once

#include <cstddef>

class rxAllocator;
class rxResult;

using ProbeResultFileFunction = bool (*)(const char* fileName);
using OpenResultFileFunction = rxResult* (*)(const char* fileName, rxAllocator* allocator);

struct ReaderFunctionTable {
    unsigned char hostData[260];
    char name[256];
    char filter[1028];
    ProbeResultFileFunction probe;
    void* hostFunction;
    OpenResultFileFunction open;
    unsigned char hostTail[480];
};

static_assert(offsetof(ReaderFunctionTable, name) == 260);
static_assert(offsetof(ReaderFunctionTable, filter) == 516);
static_assert(offsetof(ReaderFunctionTable, probe) == 1544);
static_assert(offsetof(ReaderFunctionTable, hostFunction) == 1552);
static_assert(offsetof(ReaderFunctionTable, open) == 1560);
static_assert(sizeof(ReaderFunctionTable) == 2048);

// The one function a reader plug-in exports, under this undecorated name.
using SupplyReaderFunctionTableFunction = bool (*)(ReaderFunctionTable* table);
inline constexpr const char* kSupplyReaderFunctionTableName = "SupplyReaderFunctionTable";
