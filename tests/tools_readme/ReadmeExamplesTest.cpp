// Every kvd line of the README's code blocks, run by the shell as pasted, in a folder holding the files
// the examples name: what the README shows after a "$ kvd" line must be what kvd writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tools/sample/SampleMechanism.h"
#include "tools/writer/KvdWriter.h"

namespace readmetest {
namespace {

namespace fs = std::filesystem;

struct Example {
    std::size_t line;                // in the README, from 1
    std::string command;             // as the shell gets it
    std::vector<std::string> shown;  // the lines the README shows after it
};

// A line of a code block that runs kvd, with or without a "$ " prompt before it; after a prompt, a
// line without one is what the command wrote.
bool IsKvdLine(const std::string& line, bool showing, std::string& command) {
    const bool prompt = line.rfind("$ ", 0) == 0;
    command = prompt ? line.substr(2) : line;
    return (prompt || !showing) && command.rfind("kvd ", 0) == 0;
}

std::vector<Example> Examples() {
    std::ifstream readme(KVD_README);
    EXPECT_TRUE(readme.good()) << KVD_README;
    std::vector<Example> examples;
    bool inBlock = false;
    bool showing = false;  // after a "$ kvd" line, until the next prompt or the block's end
    std::string line;
    for (std::size_t number = 1; std::getline(readme, line); ++number) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            showing = false;
            continue;
        }
        if (!inBlock) {
            continue;
        }
        std::string command;
        if (IsKvdLine(line, showing, command)) {
            examples.push_back({number, command, {}});
            showing = line.rfind("$ ", 0) == 0;
        } else if (line.rfind("$ ", 0) == 0) {
            showing = false;
        } else if (showing && line != "...") {
            examples.back().shown.push_back(line);
        }
    }
    return examples;
}

// The files the examples name: the sample as kvd sample writes it, a rerun of it after a change, and
// the sample cut short inside a record.
class ReadmeExamples : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = (fs::temp_directory_path() / ("kvd-readme-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder);
        std::FILE* sample = std::fopen((folder + "/sample.Kvd").c_str(), "wb");
        ASSERT_NE(sample, nullptr);
        ASSERT_TRUE(kvdtool::WriteSample(sample, kvdwriter::Endian::Little, kvdtool::kSampleDefaultSteps));
        ASSERT_EQ(std::fclose(sample), 0);
        const std::string whole = kvdrun::ReadFileText(folder + "/sample.Kvd");
        ASSERT_TRUE(
            kvdwriter::WriteFile(folder + "/cut.Kvd", std::vector<unsigned char>(whole.begin(), whole.begin() + 5000)));
        ASSERT_TRUE(kvdwriter::WriteFile(folder + "/rerun.Kvd", kvdwriter::Build(Rerun())));
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    // The slider 2 mm off from t = 0.75, the rod's first mode 1e-5 higher from t = 0.25, and the run
    // two steps shorter.
    static kvdwriter::FileContent Rerun() {
        const int steps = kvdtool::kSampleDefaultSteps;
        kvdwriter::FileContent content;
        content.version = 3;
        content.blocks = kvdtool::SampleCatalogue();
        for (int k = 0; k < steps - 2; ++k) {
            kvdwriter::StepContent step = kvdtool::SampleStep(k, steps);
            const std::size_t sliderX = 2 * 7;
            const std::size_t rodQ1 = 3 * 7 + 2 + 4 * 6 + 7;
            step.values[sliderX] += k >= 30 ? 0.002f : 0.0f;
            step.values[rodQ1] += k >= 10 ? 1e-5f : 0.0f;
            content.steps.push_back(step);
        }
        return content;
    }

    static inline std::string folder;
};

// text as one word of the shell, whatever it holds.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ReadmeExamples, EveryKvdLineRunsAsPastedAndShowsWhatKvdWrites) {
    const std::vector<Example> examples = Examples();
    EXPECT_GE(examples.size(), 5u) << "the README's kvd examples were not found";
    const kvdwriter::TempFile out(std::vector<unsigned char>{}, ".out");
    const kvdwriter::TempFile err(std::vector<unsigned char>{}, ".err");
    for (const Example& example : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
#ifndef KVD_PLOT_PNG
        // A kvd built without librsvg refuses to write a PNG, as it says; such examples need one.
        if (example.command.find(".png") != std::string::npos) {
            continue;
        }
#endif
#ifndef KVD_EXPORT_NETCDF
        // Nor does one built without libnetcdf write a netCDF file.
        if (example.command.find(".nc") != std::string::npos) {
            continue;
        }
#endif
        const std::string shell = "cd '" + folder + "' && PATH='" KVD_BIN_DIR "':\"$PATH\" && " + example.command +
                                  " > '" + out.Path() + "' 2> '" + err.Path() + "'";
        const int raw = std::system(("bash -c " + ShellQuoted(shell)).c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::string text = kvdrun::ReadFileText(out.Path()) + kvdrun::ReadFileText(err.Path());
        const std::vector<std::string> written = Lines(text);
        bool showsError = false;
        std::size_t next = 0;
        for (const std::string& line : example.shown) {
            showsError = showsError || line.rfind("kvd ", 0) == 0;
            while (next < written.size() && written[next] != line) {
                ++next;
            }
            if (next == written.size()) {
                ADD_FAILURE() << "not written, or not in this order: " << line << "\nkvd wrote:\n" << text;
                break;
            }
            ++next;
        }
        // Findings and differences (1) are examples too; a usage error or an unreadable file is not,
        // unless the README shows the error.
        if (!showsError) {
            EXPECT_TRUE(status == 0 || status == 1) << "exit status " << status << "\n"
                                                    << kvdrun::ReadFileText(err.Path());
        }
    }
}

}  // namespace
}  // namespace readmetest
