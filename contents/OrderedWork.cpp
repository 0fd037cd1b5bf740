// The ordered work queue: workers take pieces front to back, the calling thread writes them in order.
#include "contents/OrderedWork.h"

#include <sched.h>

#include <atomic>

namespace kvdtool {

unsigned AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1u;
}

void EachPiece(unsigned workers, std::size_t pieces, const std::function<void(unsigned, std::size_t)>& make) {
    if (workers <= 1) {
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            make(0, piece);
        }
        return;
    }
    // A counter hands out the pieces: no lock is taken between two of them.
    std::atomic<std::size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    const auto work = [&](unsigned worker) {
        for (std::size_t piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1)) {
            try {
                make(worker, piece);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failed);
                if (!failure) {
                    failure = std::current_exception();
                }
                next.store(pieces);
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) {
        threads.emplace_back(work, w);
    }
    work(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Two pieces a worker keep every worker busy while the calling thread writes, and bound the text held.
OrderedWork::OrderedWork(unsigned workers, Write writer)
    : write(std::move(writer)), limit(2 * std::size_t{workers} + 1) {
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([this, w] { Work(w); });
    }
}

OrderedWork::~OrderedWork() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void OrderedWork::Work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || failure || started < pieces.size(); });
        if (stopping || failure) {
            return;
        }
        Piece& piece = *pieces[started++];
        lock.unlock();
        try {
            piece.make(worker, piece.text);
        } catch (...) {
            lock.lock();
            if (!failure) {
                failure = std::current_exception();
            }
            piece.failed = true;
            lock.unlock();
        }
        lock.lock();
        piece.done = true;
        changed.notify_all();
    }
}

void OrderedWork::WriteDone(std::unique_lock<std::mutex>& lock) {
    // A failed piece ends the writing: what is written stays a beginning of the complete text, even where
    // pieces behind it finished while the one before it was being written.
    while (!pieces.empty() && pieces.front()->done && !pieces.front()->failed) {
        std::unique_ptr<Piece> piece = std::move(pieces.front());
        pieces.pop_front();
        --started;
        lock.unlock();
        if (piece->text.Size() > 0) {
            write(piece->text.View());
        }
        if (piece->then) {
            piece->then();
        }
        piece->text.Clear();
        piece->make = nullptr;
        piece->then = nullptr;
        piece->done = false;
        lock.lock();
        ++written;
        spare.push_back(std::move(piece));
    }
}

void OrderedWork::Rethrow() {
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void OrderedWork::Add(Make make, Then then) {
    if (threads.empty()) {
        direct.Clear();
        make(0, direct);
        if (direct.Size() > 0) {
            write(direct.View());
        }
        if (then) {
            then();
        }
        ++written;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        Rethrow();
        WriteDone(lock);
        if (pieces.size() < limit) {
            break;
        }
        // A failure ends the wait: the pieces behind it are never taken.
        changed.wait(lock, [this] { return failure || pieces.front()->done; });
    }
    std::unique_ptr<Piece> piece;
    if (spare.empty()) {
        piece = std::make_unique<Piece>();
    } else {
        piece = std::move(spare.back());
        spare.pop_back();
    }
    piece->make = std::move(make);
    piece->then = std::move(then);
    pieces.push_back(std::move(piece));
    lock.unlock();
    changed.notify_all();
}

void OrderedWork::Finish() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!pieces.empty()) {
        Rethrow();
        WriteDone(lock);
        if (!pieces.empty()) {
            changed.wait(lock, [this] { return failure || pieces.front()->done; });
        }
    }
    Rethrow();
}

}  // namespace kvdtool
