// Result files for the frame tests, kept on disk and opened in full mode for as long as a test needs them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "file/KvdFile.h"
#include "tools/writer/KvdWriter.h"

namespace framefiles {

using kvdwriter::Endian;

// The file goes only after the reader that holds it open.
struct OpenedFile {
    explicit OpenedFile(const kvdwriter::FileContent& content) : file(content), kvd(file.Path(), false) {}

    kvdwriter::TempFile file;
    kvd::KvdFile kvd;
};

inline std::string EndianName(const ::testing::TestParamInfo<Endian>& info) {
    return info.param == Endian::Little ? "Little" : "Big";
}

}  // namespace framefiles
