// Pieces made on several threads come out in the order they were asked for, as one thread writes them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "contents/Footprint.h"
#include "contents/OrderedWork.h"

namespace {

// Pieces of uneven length and uneven making time, so later pieces often finish first; each piece's
// follow-up marks the output where it ran.
std::string MadeBy(unsigned workers, std::size_t pieces) {
    std::string out;
    kvdtool::OrderedWork work(workers, [&out](std::string_view text) { out += text; });
    for (std::size_t i = 0; i < pieces; ++i) {
        work.Add(
            [i, workers](unsigned worker, kvdtool::TextBuffer& text) {
                EXPECT_LT(worker, std::max(workers, 1u));
                std::mt19937 random(static_cast<unsigned>(i));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                for (std::size_t k = 0; k < random() % 2000; ++k) {
                    text.Integer(static_cast<std::int64_t>(i * 1000 + k));
                    text.Append(' ');
                }
                text.Append('\n');
            },
            [&out, i] { out += "then " + std::to_string(i) + "\n"; });
    }
    work.Finish();
    EXPECT_EQ(work.Written(), pieces);
    return out;
}

TEST(OrderedWorkTest, AnyNumberOfWorkersWritesWhatOneThreadWrites) {
    // Zero workers gives the reference text that the threaded runs have to match.
    const std::string plain = MadeBy(0, 300);
    for (const unsigned workers : {1u, 2u, 7u}) {
        EXPECT_EQ(MadeBy(workers, 300), plain) << workers << " workers";
    }
    EXPECT_EQ(MadeBy(4, 0), "");
}

TEST(OrderedWorkTest, AFailedPieceIsThrownToTheCallerOnceAndStopsEveryWorker) {
    for (const unsigned workers : {0u, 3u, 8u}) {
        std::string out;
        // Raised from several threads at once, so it is atomic.
        std::atomic<int> made{0};
        kvdtool::OrderedWork work(workers, [&out](std::string_view text) { out += text; });
        int thrown = 0;
        // The failure may surface from a later Add or only from Finish, so both are inside the
        // try.
        try {
            for (int i = 0; i < 500; ++i) {
                work.Add([i, &made](unsigned, kvdtool::TextBuffer& text) {
                    ++made;
                    if (i == 20) {
                        throw std::runtime_error("piece 20");
                    }
                    // Later pieces take long, so workers would go on taking them if nothing stopped them.
                    std::this_thread::sleep_for(std::chrono::microseconds(i > 20 ? 200 : 0));
                    text.Integer(i);
                });
            }
            work.Finish();
        } catch (const std::runtime_error& failure) {
            ++thrown;
            EXPECT_STREQ(failure.what(), "piece 20");
        }
        EXPECT_EQ(thrown, 1) << workers << " workers";
        EXPECT_EQ(out.find("20"), std::string::npos);
        // What was in flight when piece 20 failed, and no more.
        EXPECT_LE(made.load(), 21 + 2 * static_cast<int>(workers) + 1) << workers << " workers";
    }
}

// Piece 1 fails while piece 0 is being written, after piece 2 has finished: neither piece 1's text nor
// piece 2's is written, so what is written stays a beginning of the complete text.
TEST(OrderedWorkTest, NothingBehindAFailedPieceIsWrittenThoughItFinished) {
    std::string out;
    std::atomic<bool> secondDone{false};
    std::atomic<bool> firstFailed{false};
    std::atomic<bool> allAdded{false};
    kvdtool::OrderedWork work(2, [&](std::string_view text) {
        out += text;
        // The first write waits until the pieces behind it have finished and failed, as a slow output would.
        while (!secondDone || !firstFailed) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    bool thrown = false;
    try {
        // Piece 0 finishes only once every piece is added, so it is written by Finish, not inside an Add.
        work.Add([&](unsigned, kvdtool::TextBuffer& text) {
            while (!allAdded) {
                std::this_thread::yield();
            }
            text.Append("0;");
        });
        work.Add([&](unsigned, kvdtool::TextBuffer& text) {
            text.Append("1-partial;");
            while (!secondDone) {
                std::this_thread::yield();
            }
            firstFailed = true;
            throw std::runtime_error("piece 1");
        });
        work.Add([&](unsigned, kvdtool::TextBuffer& text) {
            text.Append("2;");
            secondDone = true;
        });
        allAdded = true;
        work.Finish();
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    // Piece 0 is written or not, as the failure reaches the caller before or after it; nothing behind it is.
    EXPECT_TRUE(out.empty() || out == "0;") << out;
}

TEST(OrderedWorkTest, WorkersAreCappedByCoresPiecesAndMemory) {
    // Expected counts are stated through the machine's own cores, so the table holds on small
    // machines too.
    const unsigned cores = kvdtool::AvailableCores();
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // A perWorker of 1 byte keeps memory from being the limit. The first worker is not charged: a
    // quarter of 400 MiB is 100 MiB, which holds two more of 50 MiB, so 3 are expected. At 1000
    // MiB each none is added and 1 remains.
    const struct {
        const char* what;
        unsigned asked;
        std::size_t pieces;
        std::uint64_t shared;
        std::uint64_t perWorker;
        unsigned expected;
    } cases[] = {
        {"more than the cores asked", 1024, 1000000, 0, 1, cores},
        {"the cores by default", 0, 1000000, 0, 1, cores},
        {"fewer pieces than cores", 0, 2, 0, 1, std::min(cores, 2u)},
        {"no piece: still one", 0, 0, 0, 1, 1},
        {"one more worker within the least budget", 0, 1000000, 0, kvdtool::kWorkerBudget, std::min(cores, 2u)},
        {"a quarter of a large shared part", 0, 1000000, 400 * kMiB, 50 * kMiB, std::min(cores, 3u)},
        {"a worker larger than any budget", 0, 1000000, 400 * kMiB, 1000 * kMiB, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvdtool::Workers(c.asked, c.pieces, c.shared, c.perWorker), c.expected) << c.what;
    }
}

// A count of 0 would turn the expected values of the table above into 0 as well.
TEST(OrderedWorkTest, CoresAreAtLeastOne) { EXPECT_GE(kvdtool::AvailableCores(), 1u); }

}  // namespace

// Pieces in any order: each made once, by a worker in range, whatever the number of workers.
TEST(OrderedWorkTest, EachPieceIsMadeOnceByOneOfTheWorkers) {
    for (const unsigned workers : {0u, 1u, 3u, 8u}) {
        std::vector<std::atomic<int>> made(500);
        kvdtool::EachPiece(workers, made.size(), [&](unsigned worker, std::size_t piece) {
            EXPECT_LT(worker, std::max(workers, 1u));
            made[piece].fetch_add(1);
        });
        for (const std::atomic<int>& count : made) {
            EXPECT_EQ(count.load(), 1) << workers << " workers";
        }
    }
    kvdtool::EachPiece(4, 0, [](unsigned, std::size_t) { ADD_FAILURE() << "no piece to make"; });
}

TEST(OrderedWorkTest, EachPieceThrowsOneFailureOnceEveryWorkerStopped) {
    // On the calling thread nothing after the failed piece is made.
    std::size_t made = 0;
    EXPECT_THROW(kvdtool::EachPiece(1, 100,
                                    [&](unsigned, std::size_t piece) {
                                        ++made;
                                        if (piece == 20) {
                                            throw std::runtime_error("piece 20");
                                        }
                                    }),
                 std::runtime_error);
    EXPECT_EQ(made, 21u);
    // On several, every piece failing still surfaces as one failure, after every worker has returned.
    std::atomic<int> running{0};
    try {
        kvdtool::EachPiece(4, 1000, [&](unsigned, std::size_t piece) {
            running.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            running.fetch_sub(1);
            throw std::runtime_error("piece " + std::to_string(piece));
        });
        ADD_FAILURE() << "no failure thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("piece ", 0), 0u);
    }
    EXPECT_EQ(running.load(), 0);
}
