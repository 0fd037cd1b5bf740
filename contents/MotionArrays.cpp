// The readers of contents/ run over every simulation in pieces, their answers copied into rows.
#include "contents/MotionArrays.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "contents/AbsolutePoses.h"
#include "contents/BlockSeries.h"
#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/MarkerForces.h"
#include "contents/OrderedWork.h"
#include "contents/ReadFailure.h"
#include "records/HostHistory.h"
#include "records/RangeRuns.h"
#include "records/SimulationEntry.h"

namespace kvdtool {
namespace {

// Fills float arrays the caller owns, one row per simulation, and writes NaN where a simulation or
// a value is missing. The motion readers go through ReadHistory or ReadPoses, which cut the
// simulations into pieces, give each worker a reader and buffers of its own, and hand the results
// to a put or fill callback along with the row number. The public functions differ mainly in the
// array layout their callbacks write. Because a callback touches just its own row, the arrays need
// no lock. Block values and marker forces are instead read front to back through one reader.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Values a piece of a block's history holds.
constexpr std::size_t kBlockPiece = 1024 * 1024;

// HostModeNumbers and OwnModeNumbers return references, so the empty answer has to be an object
// that outlives the call.
const std::vector<std::int64_t> kNoModes;

void Fill(float* out, std::size_t count) { std::fill(out, out + count, kNan); }

void Put(float* out, const float* values, std::size_t count) { std::copy(values, values + count, out); }

// Modal values into a row of count, NaN when there are none or not as many.
void PutModes(float* row, std::size_t count, const kvd::MemberValues* values) {
    // A differing count voids the whole row instead of copying part of it: with count 5 and 3
    // modal values, five NaN are written. The row keeps the width the caller reserved, and nothing
    // is read past the end of modalValues.
    if (values != nullptr && values->modalValues.size() == count) {
        Put(row, values->modalValues.data(), count);
    } else {
        Fill(row, count);
    }
}

// Runs read(worker, first, pieceCount) over pieces of simulations [0, count) of the window, perPiece a
// piece, on the workers memory allows, each holding its own Worker (workerBytes for a piece). The pieces
// write rows of their own, so they are made in any order (EachPiece).
template <class Worker, class MakeWorker, class Read>
void ForPieces(kvd::KvdFile& file, unsigned asked, std::size_t count, std::size_t perPiece, std::uint64_t workerBytes,
               const MakeWorker& makeWorker, const Read& read) {
    // Rounds up, so the last piece may be short: 130 simulations at 64 a piece give (130 + 63) /
    // 64 = 3 pieces, the last holding 130 - 128 = 2. perPiece must not be zero, which PerPiece
    // sees to; a count of zero gives no pieces.
    const std::size_t pieces = (count + perPiece - 1) / perPiece;
    const unsigned threads = Workers(asked, pieces, SharedBytes(file), workerBytes);
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        // Every worker is made here, before the first piece runs, so the callback below merely
        // indexes the vector and never changes it.
        workers.push_back(makeWorker());
    }
    EachPiece(threads, pieces, [&](unsigned worker, std::size_t piece) {
        const std::size_t first = piece * perPiece;
        read(*workers[worker], first, std::min(perPiece, count - first));
    });
}

// Simulations a piece of a window holds: about kWindowValues body values, which bounds what a worker holds,
// and no more than leave kPiecesPerCore pieces to each processor, so that a window of few bodies is shared
// out too, though never fewer than kFewestSimulations while memory allows: each piece reads the reference
// step again.
constexpr std::size_t kWindowValues = 2048;
constexpr std::size_t kPiecesPerCore = 4;
constexpr std::size_t kFewestSimulations = 64;

// Takes the smaller of the memory bound and the sharing bound. With 8 processors and 10000
// simulations, sharing gives (10000 + 31) / 32 = 313; one body allows 2048 by memory, so a piece
// is 313, while ten bodies allow 204, so a piece is 204.
std::size_t PerPiece(std::size_t bodies, std::size_t count) {
    // Zero bodies count as one to avoid dividing by zero.
    const std::size_t byMemory = kWindowValues / std::max<std::size_t>(bodies, 1);
    const std::size_t pieces = std::size_t{kPiecesPerCore} * AvailableCores();
    const std::size_t shared = std::max(kFewestSimulations, (count + pieces - 1) / pieces);
    // Above 2048 bodies byMemory is 0; the lower limit of one simulation keeps ForPieces from
    // dividing by zero.
    return std::max<std::size_t>(1, std::min(byMemory, shared));
}

// What a worker of a window holds for a piece of rows body values with modalValues modal values among
// them: the values read, what is made of them, and the bytes of the piece's runs.
std::uint64_t WindowBytes(const kvd::KvdFile& file, std::size_t rows, std::uint64_t modalValues, std::size_t steps) {
    // The runs take no more than the piece's steps hold in whole frames, so short pieces are not
    // charged the full kRunBytes. The saturating arithmetic keeps a huge product at the maximum; a
    // wrapped, small one would make the estimate too low and let too many workers start.
    const std::uint64_t runs =
        std::min<std::uint64_t>(kvd::kRunBytes, kvd::SaturatingMultiply(steps, file.FrameBytes()));
    return kvd::SaturatingAdd(BodyReadBytesHeld(rows, modalValues), runs);
}

// translation and rotation are written without a null check, here and in the put callbacks of
// ReadHostMotions and ReadAbsoluteMotions, so a MotionArrays given to those must have both set.
// Only parameters and modes are optional.
void FillRow(const MotionArrays& out, std::size_t row) {
    Fill(out.translation + 3 * row, 3);
    Fill(out.rotation + 3 * row, 3);
    if (out.parameters != nullptr) {
        Fill(out.parameters + 4 * row, 4);
    }
    if (out.modes != nullptr) {
        Fill(out.modes + out.modeCount * row, out.modeCount);
    }
}

}  // namespace

const std::vector<std::int64_t>& HostModeNumbers(const kvd::FramePlan& plan, const kvd::HostBody& body) {
    // kNoBlock is a marker, not an index, so it has to be tested before plan.blocks is touched.
    // The reference returned otherwise points into the plan and is good only as long as the plan
    // is.
    const std::size_t block = kvd::ModesSource(plan, body).block;
    return block == kvd::kNoBlock ? kNoModes : plan.blocks[block].modalIndices;
}

const std::vector<std::int64_t>& OwnModeNumbers(const kvd::FramePlan& plan, const kvd::HostBody& body) {
    // Looks at the body's own block and not at its modes source, so for bodies that share a
    // flexible id the answer can differ from that of HostModeNumbers.
    return body.flexible ? plan.blocks[body.block].modalIndices : kNoModes;
}

namespace {

// A worker of a window of the host's motion: its reader and what a piece of it holds.
struct HostWorker {
    explicit HostWorker(kvd::KvdFile& file) : history(file) {}
    kvd::HostHistory history;
    // Kept between pieces and passed to Read again for each one; its contents count only until the
    // worker's next piece.
    std::vector<kvd::SimulationRecords> records;
};

struct PoseWorker {
    explicit PoseWorker(kvd::KvdFile& file) : poses(file) {}
    AbsolutePoses poses;
    std::vector<SimulationPoses> read;
};

// The sum is for one simulation; ReadHistory and ReadPoses multiply it by perPiece to size a
// worker.
std::uint64_t ModalValues(const kvd::FramePlan& plan, std::span<const kvd::HostBody> bodies) {
    std::uint64_t values = 0;
    for (const kvd::HostBody& body : bodies) {
        values += OwnModeNumbers(plan, body).size();
    }
    return values;
}

// The host's records of read (the bodies asked for first) over simulations [first, first + count), in
// pieces on the workers; put(simulation records, row) takes each found simulation, fill(row) each other.
template <class Put, class Fill>
void ReadHistory(kvd::KvdFile& file, std::span<const kvd::HostBody> read, std::size_t first, std::size_t count,
                 unsigned asked, const Put& put, const Fill& fill) {
    const std::size_t perPiece = PerPiece(read.size(), count);
    const std::uint64_t bytes =
        WindowBytes(file, perPiece * read.size(), perPiece * ModalValues(file.Plan(), read), perPiece);
    ForPieces<HostWorker>(
        file, asked, count, perPiece, bytes, [&file] { return std::make_unique<HostWorker>(file); },
        [&](HostWorker& own, std::size_t start, std::size_t pieceCount) {
            // first is where the window starts in the file and start is where the piece starts in
            // the window. Simulations are therefore read at first + start, but rows are numbered
            // from start alone: with first 100, start 64 and i 2, simulation 166 goes to row 66.
            own.history.Read(read, first + start, pieceCount, own.records);
            // Checked before any row of this piece is handed on. Other pieces may have written
            // theirs by then, so after a throw the arrays can be partly filled and must not be
            // used.
            ThrowIfChanged(file, {first + start + 1, first + start + pieceCount + 1, true});
            for (std::size_t i = 0; i < pieceCount; ++i) {
                if (own.records[i].found) {
                    put(own.records[i], start + i);
                } else {
                    fill(start + i);
                }
            }
        });
}

// The file's own poses of bodies over simulations [first, first + count), as ReadHistory reads records.
template <class Put, class Fill>
void ReadPoses(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies, std::size_t first, std::size_t count,
               unsigned asked, const Put& put, const Fill& fill) {
    const std::size_t perPiece = PerPiece(bodies.size(), count);
    const std::uint64_t bytes =
        WindowBytes(file, perPiece * bodies.size(), perPiece * ModalValues(file.Plan(), bodies), perPiece);
    ForPieces<PoseWorker>(
        file, asked, count, perPiece, bytes, [&file] { return std::make_unique<PoseWorker>(file); },
        [&](PoseWorker& own, std::size_t start, std::size_t pieceCount) {
            own.poses.Read(bodies, first + start, pieceCount, own.read);
            for (std::size_t i = 0; i < pieceCount; ++i) {
                // The poses are handed on only for a simulation that was found; for any other the
                // callback gets the row number alone.
                if (own.read[i].found) {
                    put(own.read[i], start + i);
                } else {
                    fill(start + i);
                }
            }
        });
}

}  // namespace

void ReadHostMotion(kvd::KvdFile& file, const kvd::HostBody& body, const MotionArrays& out) {
    // The spans of one refer to the caller's own objects without copying them, which holds because
    // the read finishes before this returns.
    ReadHostMotions(file, {&body, 1}, {&out, 1});
}

void ReadAbsoluteMotion(kvd::KvdFile& file, const kvd::HostBody& body, const MotionArrays& out) {
    ReadAbsoluteMotions(file, {&body, 1}, {&out, 1});
}

void ReadHostMotions(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies, std::span<const MotionArrays> out) {
    // The window starts at simulation 0, so here a row number is also the simulation number.
    ReadHistory(
        file, bodies, 0, SimulationCount(file), 0,
        [&out](const kvd::SimulationRecords& simulation, std::size_t row) {
            // Records come in the order of bodies, so out[b] must describe bodies[b], and out must
            // not be longer than bodies.
            for (std::size_t b = 0; b < out.size(); ++b) {
                const MotionArrays& own = out[b];
                Put(own.translation + 3 * row, simulation.records[b].translation, 3);
                Put(own.rotation + 3 * row, simulation.records[b].angles, 3);
                if (own.modes != nullptr) {
                    // simulation.modes[b] is a pointer and may be null, which PutModes turns into
                    // a row of NaN.
                    PutModes(own.modes + own.modeCount * row, own.modeCount, simulation.modes[b]);
                }
            }
        },
        [&out](std::size_t row) {
            for (const MotionArrays& own : out) {
                FillRow(own, row);
            }
        });
}

void ReadAbsoluteMotions(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies, std::span<const MotionArrays> out) {
    ReadPoses(
        file, bodies, 0, SimulationCount(file), 0,
        [&out](const SimulationPoses& simulation, std::size_t row) {
            for (std::size_t b = 0; b < out.size(); ++b) {
                const MotionArrays& own = out[b];
                const AbsolutePose& pose = simulation.poses[b];
                Put(own.translation + 3 * row, pose.position, 3);
                Put(own.rotation + 3 * row, pose.angles, 3);
                if (own.parameters != nullptr) {
                    Put(own.parameters + 4 * row, pose.parameters, 4);
                }
                if (own.modes != nullptr) {
                    // The address of an element is never null, so here only a differing number of
                    // modal values leads to NaN.
                    PutModes(own.modes + own.modeCount * row, own.modeCount, &simulation.values[b]);
                }
            }
        },
        [&out](std::size_t row) {
            for (const MotionArrays& own : out) {
                FillRow(own, row);
            }
        });
}

void ReadHostWindow(kvd::KvdFile& file, const BodyList& bodies, const MotionWindow& window, float* translation,
                    float* rotation, std::span<const std::size_t> sources, std::span<float* const> modes,
                    unsigned workers) {
    // The bodies asked for, then the modes sources not among them; each source's place in that list.
    std::vector<kvd::HostBody> read;
    // The window's bodies must come first and in their own order, since the callbacks use the
    // column b as the index into the records.
    for (const std::size_t b : window.bodies) {
        read.push_back(bodies.At(b));
    }
    std::vector<std::size_t> sourceAt;
    std::vector<std::size_t> modeCounts;
    // Stops at the shorter of the two spans, so a source without an array is not read.
    for (std::size_t k = 0; k < sources.size() && k < modes.size(); ++k) {
        // A source already in the window is not read twice. With window bodies {4, 7} and sources
        // {7, 9}, read becomes {4, 7, 9} and sourceAt {1, 2}.
        const auto asked = std::find(window.bodies.begin(), window.bodies.end(), sources[k]);
        if (asked != window.bodies.end()) {
            sourceAt.push_back(static_cast<std::size_t>(asked - window.bodies.begin()));
        } else {
            sourceAt.push_back(read.size());
            read.push_back(bodies.At(sources[k]));
        }
        // This count is the row stride of modes[k], so the caller must have sized that array from
        // HostModeNumbers too.
        modeCounts.push_back(HostModeNumbers(file.Plan(), bodies.At(sources[k])).size());
    }
    // Taken from the window and not from read, so the sources appended above give modes but no
    // translation or rotation columns.
    const std::size_t width = window.bodies.size();
    ReadHistory(
        file, read, window.first, window.count, workers,
        [&](const kvd::SimulationRecords& simulation, std::size_t row) {
            for (std::size_t b = 0; b < width; ++b) {
                if (translation != nullptr) {
                    // A row holds all bodies side by side: with width 2, row 2 and b 1, the
                    // triplet starts at 3 * (2 * 2 + 1) = 15.
                    Put(translation + 3 * (row * width + b), simulation.records[b].translation, 3);
                }
                if (rotation != nullptr) {
                    Put(rotation + 3 * (row * width + b), simulation.records[b].angles, 3);
                }
            }
            for (std::size_t k = 0; k < sourceAt.size(); ++k) {
                PutModes(modes[k] + modeCounts[k] * row, modeCounts[k], simulation.modes[sourceAt[k]]);
            }
        },
        [&](std::size_t row) {
            if (translation != nullptr) {
                Fill(translation + 3 * row * width, 3 * width);
            }
            if (rotation != nullptr) {
                Fill(rotation + 3 * row * width, 3 * width);
            }
            for (std::size_t k = 0; k < sourceAt.size(); ++k) {
                Fill(modes[k] + modeCounts[k] * row, modeCounts[k]);
            }
        });
}

void ReadAbsoluteWindow(kvd::KvdFile& file, const BodyList& bodies, const MotionWindow& window, float* position,
                        float* orientation, float* parameters, unsigned workers) {
    std::vector<kvd::HostBody> read;
    for (const std::size_t b : window.bodies) {
        read.push_back(bodies.At(b));
    }
    // Nothing is appended to read here, so its size is the number of columns.
    const std::size_t width = read.size();
    ReadPoses(
        file, read, window.first, window.count, workers,
        [&](const SimulationPoses& simulation, std::size_t row) {
            for (std::size_t b = 0; b < width; ++b) {
                const AbsolutePose& pose = simulation.poses[b];
                if (position != nullptr) {
                    Put(position + 3 * (row * width + b), pose.position, 3);
                }
                if (orientation != nullptr) {
                    Put(orientation + 3 * (row * width + b), pose.angles, 3);
                }
                if (parameters != nullptr) {
                    Put(parameters + 4 * (row * width + b), pose.parameters, 4);
                }
            }
        },
        [&](std::size_t row) {
            if (position != nullptr) {
                Fill(position + 3 * row * width, 3 * width);
            }
            if (orientation != nullptr) {
                Fill(orientation + 3 * row * width, 3 * width);
            }
            if (parameters != nullptr) {
                Fill(parameters + 4 * row * width, 4 * width);
            }
        });
}

std::vector<std::size_t> ModeSources(const BodyList& bodies) {
    std::vector<std::size_t> sources;
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        // Bodies that take their modes from another are left out, so each set of modal values is
        // listed once.
        if (bodies.ModesSource(b) == b) {
            sources.push_back(b);
        }
    }
    return sources;
}

void ReadEveryHostMotion(kvd::KvdFile& file, const BodyList& bodies, float* translation, float* rotation,
                         std::span<const std::size_t> sources, std::span<float* const> modes) {
    // MotionWindow holds only a span of these places, so the vector has to live until
    // ReadHostWindow returns.
    std::vector<std::size_t> every(bodies.Size());
    for (std::size_t b = 0; b < every.size(); ++b) {
        every[b] = b;
    }
    ReadHostWindow(file, bodies, {every, 0, SimulationCount(file)}, translation, rotation, sources, modes);
}

void ReadBlockValues(kvd::KvdFile& file, std::size_t block, float* out) {
    BlockSeries series(file, block);
    const std::size_t width = series.Members() * series.Components();
    const std::size_t count = SimulationCount(file);
    // Pieces of about kBlockPiece values, at least a simulation each.
    const std::size_t piece = std::max<std::size_t>(1, kBlockPiece / std::max<std::size_t>(width, 1));
    std::vector<std::size_t> entries;
    std::vector<std::size_t> rows;
    std::vector<float> values;
    for (std::size_t first = 0; first < count; first += piece) {
        entries.clear();
        rows.clear();
        for (std::size_t i = first; i < std::min(count, first + piece); ++i) {
            const std::size_t entry = kvd::SimulationEntry(file, i);
            // An entry at or past the end of timeSteps means that no step has this simulation's
            // time; it must not reach series.Read, so its row is filled at once.
            if (entry < file.timeSteps.size()) {
                entries.push_back(entry);
                rows.push_back(i);
            } else {
                Fill(out + width * i, width);
            }
        }
        series.Read(entries, values);
        // values is packed without gaps, and rows tells where each part belongs: if simulation 2
        // of 0 to 3 has no step, rows is {0, 1, 3} and the third part of values goes to row 3.
        for (std::size_t e = 0; e < rows.size(); ++e) {
            Put(out + width * rows[e], values.data() + width * e, width);
        }
    }
}

void ReadMarkerForces(kvd::KvdFile& file, float* forces, float* moments) {
    ReadMarkerWindow(file, 0, SimulationCount(file), forces, moments);
}

void ReadMarkerWindow(kvd::KvdFile& file, std::size_t first, std::size_t count, float* forces, float* moments) {
    const kvd::EntityRecord* block = file.Plan().markerForce;
    const std::size_t width = 3 * (block == nullptr ? 0 : block->members.size());
    // Without markers the rows have no width, so the function returns before any step is read and
    // leaves both arrays untouched.
    if (width == 0) {
        return;
    }
    const auto put = [width, first](float* out, std::size_t simulation, const std::vector<kvd::Float3>* triplets) {
        if (out == nullptr) {
            return;
        }
        // Walk passes simulation numbers of the whole file, while the array starts at first: with
        // first 100 and width 12, simulation 102 begins at element 24.
        float* row = out + width * (simulation - first);
        if (triplets == nullptr) {
            Fill(row, width);
            return;
        }
        for (std::size_t m = 0; 3 * m < width; ++m) {
            // A step with fewer triplets than the block has members leaves NaN for the rest, and
            // surplus triplets are ignored. With width 12 and three triplets, elements 9 to 11
            // become NaN.
            const kvd::Float3 value = m < triplets->size() ? (*triplets)[m] : kvd::Float3{kNan, kNan, kNan};
            row[3 * m] = value.x;
            row[3 * m + 1] = value.y;
            row[3 * m + 2] = value.z;
        }
    };
    MarkerForces walk(file);
    // A changed file is reported only after the walk, so rows may already be written when the
    // exception arrives. The triplets are copied inside the callback, because the frame belongs to
    // the walker, which reuses it for other steps.
    walk.Walk(first, count, [&](std::size_t simulation, float, const kvd::FrameRecord* frame) {
        put(forces, simulation, frame == nullptr ? nullptr : &frame->forces);
        put(moments, simulation, frame == nullptr ? nullptr : &frame->moments);
    });
}

}  // namespace kvdtool
