// kvd info's document as one call sequence of the output layer (contents/Printer.h): a file's byte order,
// header, probe verdict, catalogue and time-step index, as the reader found them. kvd writes it as text or
// JSON; the Python module's info() builds its mapping from the same calls.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "contents/Fault.h"
#include "contents/Printer.h"
#include "contents/ReportCommon.h"
#include "contents/StepName.h"
#include "file/FormatFacts.h"
#include "file/KvdFile.h"
#include "file/ReadReport.h"

namespace kvdtool {

// What is described: the reader's open of the file at path, with everything it told of it, and whether the
// host's probe takes the file.
struct InfoSubject {
    std::string_view path;
    const kvd::KvdFile& file;
    const kvd::OpenReport& report;
    bool probe = false;
};

// The size a file of this catalogue and step count has when nothing is missing or left over; none for a
// file the reader refused, or a size past any file's.
std::optional<std::uint64_t> ImpliedSize(const kvd::KvdFile& file, const kvd::OpenReport& report);

namespace infodocument {

// The catalogue's blocks: in text a line per block and one per member.
template <typename P>
void Blocks(P& p, const kvd::KvdFile& file) {
    p.Unsigned(TextOnly("blocks       "), file.entities.size());
    p.Text("\n");
    ListScope<P> blocks(p, "blocks");
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        ObjectScope<P> scope(p);
        p.Unsigned(TextOnly("  ["), i);
        p.Integer(JsonOnly("typeCode"), block.typeCode);
        p.Word(Member("kind", "] ", -11), BlockKindName(file, block));
        p.Integer(TextOnly(" ", 7), block.typeCode);
        p.Name(Member("name", "  \""), block.name);
        p.Unsigned(TextOnly("\": "), block.componentNames.size());
        p.Text(" components (");
        {
            ListScope<P> components(p, "components");
            for (std::size_t c = 0; c < block.componentNames.size(); ++c) {
                p.Name(Member({}, c == 0 ? "" : " "), block.componentNames[c]);
            }
        }
        p.Unsigned(TextOnly("), "), block.members.size());
        p.Text(block.members.size() == 1 ? " member\n" : " members\n");
        ListScope<P> members(p, "members");
        for (const kvd::EntityMember& member : block.members) {
            ObjectScope<P> memberScope(p);
            p.Name(JsonOnly("name"), member.name);
            p.Integer(Member("id", "        id "), member.id);
            p.Name(TextOnly("  "), member.name);
            p.Text("\n");
        }
        p.Spill();
    }
}

// The index, an entry a line: the step, its simulation and time, the step number the record stores and where
// its data block starts.
template <typename P>
void Steps(P& p, const kvd::KvdFile& file) {
    ListScope<P> steps(p, "steps", Layout::Lines);
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        const kvd::TimeStepEntry& step = file.timeSteps[k];
        ObjectScope<P> scope(p);
        p.Text("  " + StepName(file, k));
        p.Unsigned(JsonOnly("step"), k);
        if (k == 0) {
            p.Null(JsonOnly("simulation"));
        } else {
            p.Unsigned(JsonOnly("simulation"), SimulationOfStep(k));
        }
        p.Float(JsonOnly("time"), step.time);
        p.Integer(Member("stepNumber", ": stored step number "), step.stepNumber);
        p.Unsigned(JsonOnly("position"), step.position);
        p.Text(", data at " + OffsetText(step.position) + "\n");
        p.Spill();
    }
}

// The text's line of the index's times: the first and the last, whether they ascend, and the smallest and
// largest and the count of times that are not finite where those tell more.
template <typename P>
void TimeRange(P& p, const kvd::KvdFile& file) {
    const std::vector<kvd::TimeStepEntry>& steps = file.timeSteps;
    if (steps.empty()) {
        return;
    }
    float low = INFINITY;
    float high = -INFINITY;
    std::size_t finite = 0;
    for (const kvd::TimeStepEntry& step : steps) {
        if (std::isfinite(step.time)) {
            low = std::min(low, step.time);
            high = std::max(high, step.time);
            ++finite;
        }
    }
    p.Float(TextOnly("time         "), steps.front().time);
    p.Float(TextOnly(" to "), steps.back().time);
    p.Text(file.timesAscending ? ", ascending" : ", not ascending");
    if (finite > 0 && (low != steps.front().time || high != steps.back().time)) {
        p.Float(TextOnly("; smallest "), low);
        p.Float(TextOnly(", largest "), high);
    }
    if (finite < steps.size()) {
        p.Unsigned(TextOnly("; "), steps.size() - finite);
        p.Text(" not finite");
    }
    p.Text("\n");
}

}  // namespace infodocument

// The description, a line a fact in text and a member each in the JSON document, which holds every member
// for any file; the text says no more of a file the plug-in does not open than why.
template <typename P>
void WriteInfo(P& p, const InfoSubject& subject, bool allSteps) {
    const kvd::HeaderReport& header = subject.report.header;
    const kvd::KvdFile& file = subject.file;
    const std::optional<std::uint64_t> implied = ImpliedSize(file, subject.report);
    const std::optional<Fault> refusal = file.valid ? std::nullopt : std::optional<Fault>(RefusalFault(subject.report));
    using namespace infodocument;
    ObjectScope<P> document(p);
    p.Name(Member("file", "file         "), subject.path);
    p.Unsigned(Member("size", "\nsize         "), header.fileSize);
    p.Text(" bytes");
    if (implied && *implied == header.fileSize) {
        p.Text("; as the catalogue and step count imply");
    } else if (implied) {
        p.Unsigned(TextOnly("; the catalogue and step count imply "), *implied);
    }
    p.Text("\n");
    p.Bool(JsonOnly("probe"), subject.probe);
    p.Bool(JsonOnly("valid"), file.valid);
    if (refusal) {
        ObjectScope<P> why(p, "refusal");
        p.Word(JsonOnly("code"), refusal->code);
        p.Unsigned(JsonOnly("offset"), refusal->offset);
        p.Word(JsonOnly("message"), refusal->message);
    } else {
        p.Null(JsonOnly("refusal"));
    }
    if (header.versionMark) {
        p.Word(JsonOnly("byteOrder"), ByteOrderName(header.swapBytes));
        p.Integer(Member("formatVersion", "format       version "), header.formatVersion);
        p.Word(TextOnly(", "), ByteOrderName(header.swapBytes));
        p.Text("-endian\n");
    } else {
        p.Null(JsonOnly("byteOrder"));
        p.Null(JsonOnly("formatVersion"));
        if (subject.report.catalogue.stop.code == kvd::StopCode::VersionShort) {
            p.Text("format       not a Kvd file: shorter than its version word\n");
        } else {
            char word[16];
            std::snprintf(word, sizeof word, "0x%08" PRIx32, header.firstWord);
            p.Word(TextOnly("format       not a Kvd file: the version word "), word);
            p.Text(" is neither 2 nor 3 in either byte order\n");
        }
    }
    if (header.versionMark && header.complete) {
        ObjectScope<P> values(p, "header");
        p.Float(Member("headerReal1", "header       headerReal1 "), header.headerReal1);
        p.Float(Member("headerReal2", ", headerReal2 "), header.headerReal2);
        p.Integer(Member("stepCount", ", stepCount "), header.stepCount);
        p.Integer(Member("blockCount", ", blockCount "), header.blockCount);
        p.Text("\n");
    } else {
        p.Null(JsonOnly("header"));
        if (header.versionMark) {
            p.Unsigned(TextOnly("header       incomplete: the file is shorter than the "), kvd::kHeaderBytes);
            p.Text("-byte header\n");
        }
    }
    if (header.versionMark) {
        p.Text(subject.probe ? "probe        accepted: the host offers to open the file\n"
                             : "probe        refused: the host does not offer to open the file\n");
        if (refusal) {
            p.Word(TextOnly("open         refused: the plug-in shows no time steps ("), refusal->message);
            p.Word(TextOnly(", at offset "), OffsetText(refusal->offset));
            p.Text(")\n");
        } else {
            p.Text("open         valid\n");
        }
    }
    if constexpr (!P::kJson) {
        if (!file.valid) {
            return;
        }
    }
    p.Unsigned(TextOnly("frame bytes  "), file.FrameBytes());
    p.Text(" per step\n");
    Blocks(p, file);
    if (file.valid) {
        p.Unsigned(JsonOnly("frameBytes"), file.FrameBytes());
    } else {
        p.Null(JsonOnly("frameBytes"));
    }
    if (implied) {
        p.Unsigned(JsonOnly("impliedSize"), *implied);
    } else {
        p.Null(JsonOnly("impliedSize"));
    }
    p.Unsigned(TextOnly("steps        "), file.timeSteps.size());
    p.Integer(TextOnly(" found of "), header.stepCount);
    p.Unsigned(TextOnly(" announced; the host offers "), file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1);
    p.Text(" simulations\n");
    TimeRange(p, file);
    if (P::kJson || allSteps) {
        Steps(p, file);
    }
    p.Bool(JsonOnly("timesAscending"), file.timesAscending);
}

// The document of a path that cannot be opened, so that one of several files keeps its place in their array.
template <typename P>
void WriteUnopenedInfo(P& p, std::string_view path, std::string_view why) {
    ObjectScope<P> document(p);
    p.Name(JsonOnly("file"), path);
    p.Bool(JsonOnly("valid"), false);
    p.Word(JsonOnly("error"), why);
}

}  // namespace kvdtool
