// Pieces made on several threads come out in the order they were asked for, as one thread writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "tools/kvd/OrderedWork.h"

namespace {

// Pieces of uneven length and uneven making time, so later pieces often finish first.
std::string MadeBy(unsigned workers, std::size_t pieces) {
    std::string out;
    kvdtool::OrderedWork work(workers, [&out](std::string_view text) { out += text; });
    for (std::size_t i = 0; i < pieces; ++i) {
        work.Add([i, workers](unsigned worker, kvdtool::TextBuffer& text) {
            EXPECT_LT(worker, std::max(workers, 1u));
            std::mt19937 random(static_cast<unsigned>(i));
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            for (std::size_t k = 0; k < random() % 2000; ++k) {
                text.Integer(static_cast<std::int64_t>(i * 1000 + k));
                text.Append(' ');
            }
            text.Append('\n');
        });
    }
    work.Finish();
    EXPECT_EQ(work.Written(), pieces);
    return out;
}

TEST(OrderedWorkTest, AnyNumberOfWorkersWritesWhatOneThreadWrites) {
    const std::string plain = MadeBy(0, 300);
    for (const unsigned workers : {1u, 2u, 7u}) {
        EXPECT_EQ(MadeBy(workers, 300), plain) << workers << " workers";
    }
    EXPECT_EQ(MadeBy(4, 0), "");
}

TEST(OrderedWorkTest, AFailedPieceIsThrownToTheCaller) {
    for (const unsigned workers : {0u, 3u}) {
        std::string out;
        kvdtool::OrderedWork work(workers, [&out](std::string_view text) { out += text; });
        const auto add = [&work] {
            for (int i = 0; i < 50; ++i) {
                work.Add([i](unsigned, kvdtool::TextBuffer& text) {
                    if (i == 20) {
                        throw std::runtime_error("piece 20");
                    }
                    text.Integer(i);
                });
            }
            work.Finish();
        };
        EXPECT_THROW(add(), std::runtime_error) << workers << " workers";
        EXPECT_EQ(out.find("20"), std::string::npos);
    }
}

TEST(OrderedWorkTest, CoresAreAtLeastOne) { EXPECT_GE(kvdtool::AvailableCores(), 1u); }

}  // namespace
