// The exported function table: exactly four fields written, every other byte left as the host gave it.
#include <gtest/gtest.h>

#include <cstring>

#include "ReaderFunctionTable.h"
#include "entry/ReaderEntry.h"

// Fills a table with a known byte pattern, calls the exported function twice and compares each
// byte outside the four fields with the pattern. The fields themselves are compared with the
// expected texts and function addresses.
extern "C" bool SupplyReaderFunctionTable(ReaderFunctionTable* table);

namespace {

struct Field {
    std::size_t offset;
    std::size_t size;
};

bool Written(std::size_t offset) {
    // Both text sizes include the terminating zero: 15 + 1 and 30 + 1 bytes. The first field thus
    // covers offsets 260 to 275.
    static constexpr Field kFields[] = {{260, 16}, {516, 31}, {1544, 8}, {1560, 8}};
    for (const Field& field : kFields) {
        if (offset >= field.offset && offset < field.offset + field.size) {
            return true;
        }
    }
    return false;
}

TEST(ReaderFunctionTable, WritesExactlyTheFourFieldsEveryTime) {
    ReaderFunctionTable table;
    auto* bytes = reinterpret_cast<unsigned char*>(&table);
    for (std::size_t i = 0; i < sizeof table; ++i) {
        // The pattern changes from byte to byte, so clearing or filling a stretch with one value
        // shows up.
        bytes[i] = static_cast<unsigned char>(0xA5 ^ i);
    }
    // The second call meets an already filled table and must give the same result.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(SupplyReaderFunctionTable(&table));
        for (std::size_t i = 0; i < sizeof table; ++i) {
            if (!Written(i)) {
                ASSERT_EQ(bytes[i], static_cast<unsigned char>(0xA5 ^ i)) << "byte " << i << " call " << call;
            }
        }
        EXPECT_EQ(std::memcmp(bytes + 260, "Orvane Kvd File", 16), 0);
        EXPECT_EQ(std::memcmp(bytes + 516, "Orvane Kvd File (*.Kvd)|*.Kvd|", 31), 0);
        EXPECT_EQ(table.probe, &kvd::ProbeResultFile);
        EXPECT_EQ(table.open, &kvd::OpenResultFile);
    }
}

}  // namespace
