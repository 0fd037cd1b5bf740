// Result files for the frame tests, kept on disk and opened in full mode for as long as a test needs them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "file/KvdFile.h"
#include "tests/fixture/KvdWriter.h"

namespace framefiles {

using kvdfixture::Endian;

// The file goes only after the reader that holds it open.
struct OpenedFile {
    explicit OpenedFile(const kvdfixture::FileContent& content) : file(content), kvd(file.Path(), false) {}

    kvdfixture::TempFile file;
    kvd::KvdFile kvd;
};

inline std::string EndianName(const ::testing::TestParamInfo<Endian>& info) {
    return info.param == Endian::Little ? "Little" : "Big";
}

}  // namespace framefiles
