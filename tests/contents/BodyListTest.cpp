// The host's bodies found by place and by kind, id and occurrence, against a scan of the plan's list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "contents/BodyList.h"
#include "file/EntityRecord.h"
#include "file/FramePlan.h"

namespace {

kvd::EntityRecord Block(std::int32_t typeCode, std::vector<std::int32_t> ids) {
    kvd::EntityRecord block;
    block.typeCode = typeCode;
    block.name = "block";
    block.componentNames = {"x", "y", "z", "e0", "e1", "e2", "e3", "q/1"};
    for (const std::int32_t id : ids) {
        block.members.push_back({"m" + std::to_string(id), id});
    }
    return block;
}

// The occurrence-th body of the kind and id, by a scan.
std::optional<std::size_t> Scan(const kvdtool::BodyList& list, bool flexible, std::int32_t id, std::size_t occurrence) {
    for (std::size_t k = 0; k < list.Size(); ++k) {
        if (list.At(k).flexible == flexible && list.At(k).id == id && occurrence-- == 0) {
            return k;
        }
    }
    return std::nullopt;
}

TEST(BodyList, FindsEveryBodyByKindIdAndOccurrence) {
    // Rigid ids repeated (also out of order), flexible ids repeated, a rigid part and a flexible body sharing
    // an id, the extreme ids, a second rigid-part block nobody reads and a flexible block without members.
    const std::vector<kvd::EntityRecord> entities = {
        Block(-10000, {1, 1, 2, -1, 1, INT32_MIN, INT32_MAX, 2}),
        Block(-9000, {7, 70}),
        Block(-9000, {7}),
        Block(-9000, {}),
        Block(-8000, {2}),
        Block(-10000, {99}),
        Block(-9000, {INT32_MIN}),
        Block(-9000, {7}),
    };
    const kvd::FramePlan plan = kvd::MakeFramePlan(entities);
    const kvdtool::BodyList list(plan);
    ASSERT_EQ(list.Size(), 8u + 5u);
    for (std::size_t k = 0; k < list.Size(); ++k) {
        const kvd::HostBody& body = list.At(k);
        const kvd::HostBody expected = kvd::HostBodyAt(plan, k);
        EXPECT_EQ(body.flexible, expected.flexible);
        EXPECT_EQ(body.id, expected.id);
        EXPECT_EQ(body.block, expected.block);
        EXPECT_EQ(body.member, expected.member);
        const std::size_t occurrence = list.Occurrence(k);
        EXPECT_EQ(Scan(list, body.flexible, body.id, occurrence), k) << k;
        EXPECT_EQ(list.Find(body.flexible, body.id, occurrence), k) << k;
    }
    const struct {
        bool flexible;
        std::int32_t id;
        std::size_t count;
    } counts[] = {{false, 1, 3}, {false, 2, 2}, {true, 2, 1}, {true, 7, 3}, {false, 7, 0}, {true, 70, 0},
                  {false, 99, 0}, {false, INT32_MIN, 1}, {true, INT32_MIN, 1}, {false, 0, 0}};
    for (const auto& c : counts) {
        EXPECT_EQ(list.Count(c.flexible, c.id), c.count) << c.flexible << " " << c.id;
        for (std::size_t n = 0; n <= c.count; ++n) {
            EXPECT_EQ(list.Find(c.flexible, c.id, n), Scan(list, c.flexible, c.id, n)) << c.id << " #" << n;
        }
    }
    EXPECT_EQ(list.Find(false, 1), 0u);
    EXPECT_EQ(list.Find(false, 1, 2), 4u);
    EXPECT_EQ(list.Occurrence(4), 2u);
}

TEST(BodyList, OfAFileWithoutBodiesFindsNothing) {
    const std::vector<kvd::EntityRecord> entities = {Block(-9000, {}), Block(5, {3})};
    const kvdtool::BodyList list(kvd::MakeFramePlan(entities));
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(list.Find(false, 3), std::nullopt);
    EXPECT_EQ(list.Count(true, 3), 0u);
}

}  // namespace
