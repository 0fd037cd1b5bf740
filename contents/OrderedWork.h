// Pieces of text made on worker threads and written in the order they were asked for, so a
// parallel run writes exactly what one thread would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "contents/NumberFormat.h"

namespace kvdtool {

// The processors this process may run on, at least 1.
unsigned AvailableCores();

// Pieces 0 .. pieces - 1 made by make(worker, piece) on workers threads (0 or 1: on the calling thread),
// each worker taking the next piece not yet taken, for work whose pieces write into places of their own and
// so need no order. The first failure stops every worker from taking another piece and is thrown here once
// every worker has stopped.
void EachPiece(unsigned workers, std::size_t pieces,
               const std::function<void(unsigned worker, std::size_t piece)>& make);

class OrderedWork {
public:
    // make(worker, text) fills a piece; worker tells the making thread apart (0 .. workers - 1).
    using Make = std::function<void(unsigned worker, TextBuffer& text)>;
    using Write = std::function<void(std::string_view text)>;
    // Runs on the calling thread once the piece is written, in the order the pieces were asked for.
    using Then = std::function<void()>;

    // With 0 workers every piece is made and written on the calling thread as it is asked for.
    OrderedWork(unsigned workers, Write write);
    ~OrderedWork();
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Asks for the next piece; writes the pieces done so far, in order, and waits while as many as
    // it keeps in flight are not written yet. The first failure of a make stops every worker from
    // taking another piece and is thrown here or by Finish, once.
    void Add(Make make, Then then = nullptr);
    // Writes every piece asked for; answers how many were written so far.
    void Finish();
    std::size_t Written() const { return written; }

private:
    struct Piece {
        Make make;
        Then then;
        TextBuffer text;
        bool done = false;
        bool failed = false;  // its make threw: neither it nor any piece behind it is written
    };

    void Work(unsigned worker);
    // Writes the finished pieces at the front; called with the lock held, which it gives up while writing.
    void WriteDone(std::unique_lock<std::mutex>& lock);
    void Rethrow();

    Write write;
    std::size_t limit;
    std::size_t written = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Piece>> pieces;  // in order, from the first not written
    std::size_t started = 0;                    // of those, how many a worker has taken
    std::vector<std::unique_ptr<Piece>> spare;  // written pieces whose buffers are used again
    std::exception_ptr failure;
    bool stopping = false;
    std::vector<std::thread> threads;
    TextBuffer direct;
};

}  // namespace kvdtool
