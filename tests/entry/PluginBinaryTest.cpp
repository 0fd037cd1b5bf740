// The built plug-in: exactly one exported symbol, found and called through dlopen as the host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "ReaderFunctionTable.h"
#include "rxResult.h"
#include "tools/writer/KvdWriter.h"

namespace {

// Examines the built library from outside in two ways. One test runs nm on it and compares the set
// of defined dynamic symbols with the single expected name. The other loads it, looks up the
// supply function, lets it fill a table and then probes and opens a written file through the
// table's pointers.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    const std::string command = std::string(KVD_NM_PATH) + " -D --defined-only --format=posix '" + library + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) {
        return names;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string name;
        // The posix format puts the symbol name first on the line, so the first field is enough.
        fields >> name;
        names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return names;
}

TEST(PluginBinary, ExportsOnlySupplyReaderFunctionTable) {
    EXPECT_EQ(DefinedDynamicSymbols(KVD_PLUGIN_PATH), std::set<std::string>{"SupplyReaderFunctionTable"});
}

TEST(PluginBinary, LoadsAndFillsTheTableThroughDlopen) {
    // RTLD_NOW resolves undefined functions at load time, so a missing one fails here and not at a
    // later call.
    void* library = dlopen(KVD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto supply = reinterpret_cast<SupplyReaderFunctionTableFunction>(dlsym(library, kSupplyReaderFunctionTableName));
    ASSERT_NE(supply, nullptr);
    // The table starts zeroed, so non-null pointers below must come from the supply call.
    ReaderFunctionTable table{};
    ASSERT_TRUE(supply(&table));
    EXPECT_STREQ(table.name, "Orvane Kvd File");
    EXPECT_STREQ(table.filter, "Orvane Kvd File (*.Kvd)|*.Kvd|");
    ASSERT_NE(table.probe, nullptr);
    ASSERT_NE(table.open, nullptr);

    kvdwriter::FileContent content;
    content.blocks = {{-10000, "Body", {"x"}, {{"P", 1}}}};
    content.steps = {{0.0f, {}}, {1.0f, {}}};
    const kvdwriter::TempFile file(content);
    EXPECT_TRUE(table.probe(file.Path().c_str()));
    EXPECT_FALSE(table.probe(kvdwriter::MissingPath().c_str()));
    rxResult* result = table.open(file.Path().c_str(), nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetNumSubcases(), 1);
    result->Release();
    // The table's pointers lead into the library, so the calls through them come before it is
    // closed.
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
