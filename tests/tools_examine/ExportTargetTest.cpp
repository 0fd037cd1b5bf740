// The form of kvd export's output, chosen by --format or the output's name; windows that select nothing; and
// the netCDF file as the HDF5 and netCDF tools read it: its layout, its chunks and filters, and a failed write
// that leaves the old file as it was and nothing beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/NonRegularFiles.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tests/tools_examine/TargetChecks.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

namespace fs = std::filesystem;
using kvdfixture::NonRegularFiles;

#ifdef KVD_EXPORT_NETCDF
// Tests that exist in both builds read this flag at run time, so one table of cases serves a kvd
// with netCDF and one without. Code that needs the netCDF command line tools sits behind the
// preprocessor test instead.
constexpr bool kNetcdf = true;
#else
constexpr bool kNetcdf = false;  // kvd refuses netCDF, as the last test shows
#endif

// The first bytes of every HDF5 file, a netCDF-4 file among them.
const std::string kHdf5Signature = "\x89HDF\r\n\x1a\n";

// Every test starts from a folder holding one small input and from the CSV and JSON text that kvd
// prints for it. The expected text comes from kvd itself, so a match proves that a written file
// equals standard output; whether the values are right is the business of the other export tests.
class ExportTarget : public ::testing::Test {
protected:
    ExportTarget() : folder("export-target"), input(folder.Path("result.Kvd")) {
        // A fatal ASSERT cannot be used in a constructor, so a failed write is recorded here and
        // the test body still runs.
        EXPECT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 6))));
        csv = RunKvd({"export", input}).out;
        json = RunKvd({"export", input, "--json"}).out;
    }

    // The folder has to be declared before input: members are initialised in the order of
    // declaration, and input's initialiser calls folder.Path.
    NonRegularFiles folder;
    std::string input;
    std::string csv;
    std::string json;
};

// Each row of the table is one export run. The checks that hold for every outcome come first, then
// the row's form picks a branch: refused, text equal to standard output, or a file that starts
// with the HDF5 signature.
TEST_F(ExportTarget, FormatWinsThenTheExtensionInAnyCaseAndAnyOtherNameIsRefused) {
    enum Form { Csv, Json, Netcdf, Refused };
    const struct {
        std::vector<std::string> arguments;  // OUT: the target in the folder, or as given where it starts with '/'
        const char* target;
        Form form;
        const char* message;  // what the refusal says after "kvd export: TARGET: "
    } cases[] = {
        {{"-o", "OUT"}, "out.csv", Csv, ""},
        {{"-o", "OUT"}, "OUT.CSV", Csv, ""},
        {{"-o", "OUT"}, "out.json", Json, ""},
        {{"-o", "OUT"}, "out.Json", Json, ""},
        {{"-o", "OUT"}, "out.nc", Netcdf, ""},
        {{"-o", "OUT"}, "out.NC", Netcdf, ""},
        {{"-o", "OUT", "--format", "csv"}, "out.json", Csv, ""},
        {{"-o", "OUT", "--format", "json"}, "out.txt", Json, ""},
        {{"-o", "OUT", "--json"}, "out.csv", Json, ""},
        {{"-o", "OUT", "--format", "netcdf"}, "out.h5", Netcdf, ""},
        {{"-o", "OUT", "--format", "csv"}, "out.nc", Csv, ""},
        {{"-o", "OUT"},
         "out.txt",
         Refused,
         "the extension '.txt' names no format kvd export writes: use .csv, .json or .nc, or --format csv|json|netcdf"},
        {{"-o", "OUT"},
         "out",
         Refused,
         "the name has no extension: use .csv, .json or .nc, or --format csv|json|netcdf"},
        {{"-o", "OUT"},
         "out.nc.tmp",
         Refused,
         "the extension '.tmp' names no format kvd export writes: use .csv, .json or .nc, or --format csv|json|netcdf"},
        {{"-o", "OUT"}, "/dev/null", Csv, ""},
        {{"-o", "OUT", "--format", "netcdf"},
         "/dev/null",
         Refused,
         "netCDF is written to a regular file only, never to a device or a FIFO"},
        {{"-o", "OUT", "--deflate", "4"},
         "out.csv",
         Refused,
         "--deflate compresses a netCDF file only; CSV and JSON are text"},
        {{"-o", "OUT", "--degrees"},
         "out.nc",
         Refused,
         "--degrees: a netCDF file holds the angles in radians, as their units say"},
        {{"-o", "OUT", "--modes"},
         "out.nc",
         Refused,
         "--modes: a netCDF file holds the modal values beside the poses; --kind flexible keeps the flexible bodies "
         "alone"},
        {{"-o", "OUT", "--absolute", "--angles"},
         "out.nc",
         Refused,
         "--angles: with --absolute a netCDF file holds both the orientation's z-x-z angles and its Euler parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + ::testing::PrintToString(c.arguments));
        // A target that starts with '/' is used as it stands, which is how /dev/null gets into the
        // table; other names are placed in the test's folder.
        const std::string target = c.target[0] == '/' ? std::string(c.target) : folder.Path(c.target);
        std::vector<std::string> arguments{"export", "FILE"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const KvdRun run = RunKvd(With(arguments, input, target));
        // With -o nothing may appear on standard output, whether the export succeeds or is
        // refused, so this check and the one for temporary files stand before the branches.
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(HasTemporaryFile(folder));
        // In a build without netCDF, a row that would succeed is a refusal. Only the status and
        // the missing target are checked here; the wording is checked by the test that such a
        // build adds at the end.
        if (c.form == Netcdf && !kNetcdf) {
            EXPECT_EQ(run.status, 2);
            EXPECT_FALSE(fs::exists(target));
            continue;
        }
        if (c.form == Refused) {
            // A kvd without libnetcdf refuses a .nc target before it looks at the options.
            const bool nc = fs::path(target).extension() == ".nc";
            EXPECT_EQ(run.status, 2);
            // Only a refused row whose last extension is .nc changes its message with the build.
            // "out.nc.tmp" has the extension .tmp, and /dev/null with --format netcdf has none, so
            // both keep the message of their row.
            EXPECT_EQ(run.err, "kvd export: " + target + ": " +
                                   (nc && !kNetcdf ? "this kvd was built without libnetcdf; write CSV or JSON instead"
                                                   : c.message) +
                                   "\n");
            // The device exists whatever kvd does, so it is exempt from the check that a refusal
            // creates no target.
            EXPECT_FALSE(fs::exists(target) && target != "/dev/null");
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The device keeps nothing that could be read back, so a clean exit and two empty streams
        // are all there is to check.
        if (target == "/dev/null") {
            continue;
        }
        const std::string written = ReadFileText(target);
        if (c.form == Csv) {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole exports.
            EXPECT_TRUE(written == csv);
        } else if (c.form == Json) {
            EXPECT_TRUE(written == json);
        } else {
            // There is no text form of a netCDF file to compare with, so the eight signature bytes
            // stand for the format; the layout is checked with ncdump and h5dump further down.
            EXPECT_EQ(written.substr(0, kHdf5Signature.size()), kHdf5Signature);
        }
        // Several rows share a name: out.csv is written by early rows and must not exist after the
        // later --deflate row is refused. A file left behind would fail that row.
        fs::remove(target);
    }
    // Standard output is CSV, and never netCDF.
    EXPECT_TRUE(RunKvd({"export", input, "-o", "-"}).out == csv);
    // Without -o there is no name to judge, so the format is chosen by the option alone, and the
    // message has no target in it.
    const KvdRun toStandardOutput = RunKvd({"export", input, "--format", "netcdf"});
    EXPECT_EQ(toStandardOutput.status, 2);
    EXPECT_EQ(toStandardOutput.err,
              "kvd export: netCDF is written to a file, never to standard output: name one with -o FILE.nc\n");
}

// The four windows are empty in different ways: bounds in reverse order, a gap between the
// neighbours 0.25 and 0.375, a start after the last time, and an end before the first.
TEST_F(ExportTarget, AWindowThatSelectsNoSimulationIsAUsageErrorAndWritesNothing) {
    // The file's simulations are at 0.125, 0.25, ... 0.625.
    const std::vector<std::vector<std::string>> windows = {
        {"--from", "0.6", "--to", "0.4"},
        {"--from", "0.3", "--to", "0.37"},
        {"--from", "1"},
        {"--to", "0.1"},
    };
    for (const char* name : {"old.csv", "old.json", "old.nc"}) {
        // Without netCDF the .nc name is itself refused, with another message than the one about
        // the window.
        if (std::string(name) == "old.nc" && !kNetcdf) {
            continue;
        }
        const std::string target = folder.Path(name);
        // The target exists beforehand with known content, so the check after each run can tell an
        // untouched file from one that was truncated or replaced. One old file serves all four
        // windows, since none of them may change it.
        ASSERT_TRUE(kvdwriter::WriteFile(target, {'o', 'l', 'd'}));
        for (const std::vector<std::string>& window : windows) {
            SCOPED_TRACE(std::string(name) + " " + ::testing::PrintToString(window));
            std::vector<std::string> arguments{"export", input, "-o", target};
            arguments.insert(arguments.end(), window.begin(), window.end());
            const KvdRun run = RunKvd(arguments);
            EXPECT_EQ(run.status, 2);
            // The message repeats the window as it was given, its words joined by single spaces,
            // for example "--from 0.6 --to 0.4" or just "--from 1".
            std::string bounds;
            for (const std::string& word : window) {
                bounds += (bounds.empty() ? "" : " ") + word;
            }
            EXPECT_EQ(run.err, "kvd export: " + input + ": " + bounds +
                                   " selects no simulation: no simulation's time lies within; kvd info --steps lists "
                                   "the times\n");
            EXPECT_EQ(ReadFileText(target), "old");
            EXPECT_FALSE(HasTemporaryFile(folder));
        }
    }
    // To standard output, the same; a window with one simulation is no error.
    EXPECT_EQ(RunKvd({"export", input, "--from", "0.6", "--to", "0.4"}).status, 2);
    EXPECT_EQ(RunKvd({"export", input, "--forces", "--from", "0.6", "--to", "0.4"}).status, 2);
    // Both bounds are inclusive: a window from 0.25 to 0.25 still holds the simulation at 0.25.
    EXPECT_EQ(RunKvd({"export", input, "--from", "0.25", "--to", "0.25"}).status, 0);
}

#ifdef KVD_EXPORT_NETCDF

// What a command prints on its standard output, and whether it exited with 0.
struct Tool {
    bool ok = false;
    std::string out;
};

// The command goes through the shell, so callers can quote paths and build pipelines. In a
// pipeline both the discarded error output and the exit status belong to the last command only.
Tool RunTool(const std::string& command) {
    Tool tool;
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return tool;
    }
    char buffer[4096];
    // Reading goes on until fread returns 0, before pclose waits for the command; a command with
    // much output would otherwise be cut off. Appending by count keeps zero bytes too.
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        tool.out.append(buffer, got);
    }
    // pclose gives the wait status, which is 0 only for a normal exit with 0. A tool that is not
    // installed makes the shell exit with 127, so it shows up as not ok.
    tool.ok = pclose(pipe) == 0;
    return tool;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ncdump and h5dump read the file: the layout's dimensions, variables and CF attributes, the chunks of one
// body, and the filters only where --deflate asks for them.
TEST_F(ExportTarget, NetcdfAndHdf5ToolsReadTheFileChunkedByBody) {
    // The same input is written twice: plain has the forces added and no filters, packed has the
    // filters and no forces.
    const std::string plain = folder.Path("plain.nc");
    const std::string packed = folder.Path("packed.nc");
    ASSERT_EQ(RunKvd({"export", input, "-o", plain, "--forces"}).status, 0);
    ASSERT_EQ(RunKvd({"export", input, "-o", packed, "--deflate", "6"}).status, 0);

    const Tool header = RunTool("ncdump -h '" + plain + "'");
    ASSERT_TRUE(header.ok) << "ncdump -h failed";
    // The input has six steps, the first of them the reference, which leaves the five simulations
    // expected here.
    for (const char* part : {"simulation = 5 ;", "body = 3 ;", "axis = 3 ;", "angle = 3 ;", "mode_12 = 3 ;",
                             "float translation(simulation, body, axis) ;", "float rotation(simulation, body, angle) ;",
                             "float modes_12(simulation, mode_12) ;", "float force(simulation, marker, axis) ;",
                             "string body(body) ;", "int64 step(simulation) ;", "rotation:units = \"rad\" ;",
                             "translation:long_name = ", "translation:coordinates = \"time step kind id name\" ;",
                             ":Conventions = \"CF-1.8\" ;", ":byte_order = \"little\" ;", ":kvd_file = \"",
                             ":reference_time = 0.f ;", ":kvd_version = "}) {
        EXPECT_TRUE(Holds(header.out, part)) << part << "\n" << header.out;
    }
    EXPECT_TRUE(Holds(header.out, ":kvd_file = \"" + fs::absolute(input).lexically_normal().string() + "\" ;"));
    // The -s option adds the storage properties that -h alone leaves out. A chunk of 5, 1, 3 spans
    // all simulations and axes of a single body, so one body's history lies in one chunk.
    const Tool special = RunTool("ncdump -hs '" + plain + "'");
    EXPECT_TRUE(Holds(special.out, "translation:_ChunkSizes = 5, 1, 3 ;")) << special.out;
    EXPECT_TRUE(Holds(special.out, "modes_12:_ChunkSizes = 5, 3 ;")) << special.out;
    EXPECT_TRUE(Holds(special.out, ":_Format = \"netCDF-4\" ;")) << special.out;
    EXPECT_FALSE(Holds(special.out, "_DeflateLevel")) << special.out;
    EXPECT_FALSE(Holds(special.out, "_Shuffle")) << special.out;
    // Asking for --deflate 6 must switch on the shuffle filter along with the compression, while
    // the plain file above shows neither.
    const Tool packedSpecial = RunTool("ncdump -hs '" + packed + "'");
    EXPECT_TRUE(Holds(packedSpecial.out, "translation:_DeflateLevel = 6 ;")) << packedSpecial.out;
    EXPECT_TRUE(Holds(packedSpecial.out, "translation:_Shuffle = \"true\" ;")) << packedSpecial.out;

    const Tool hdf5 = RunTool("h5dump -H -p '" + plain + "'");
    ASSERT_TRUE(hdf5.ok) << "h5dump -H failed";
    for (const char* part : {"DATASET \"translation\"", "CHUNKED ( 5, 1, 3 )", "ATTRIBUTE \"long_name\"",
                             "ATTRIBUTE \"units\"", "ATTRIBUTE \"Conventions\"", "DATASET \"modes_12\""}) {
        EXPECT_TRUE(Holds(hdf5.out, part)) << part << "\n" << hdf5.out.substr(0, 2000);
    }
    // Both files hold the same values.
    const Tool values = RunTool("ncdump -v translation,modes_12 '" + plain + "' | sed -n '/^data:/,$p'");
    // The sed drops everything before the data section, because the headers differ: they carry
    // each file's name, and only the plain file has forces.
    const Tool packedValues = RunTool("ncdump -v translation,modes_12 '" + packed + "' | sed -n '/^data:/,$p'");
    EXPECT_TRUE(values.ok && packedValues.ok);
    // The status above is that of sed, and two empty outputs would compare equal, so this search
    // is what shows that ncdump printed values.
    EXPECT_TRUE(Holds(values.out, "translation ="));
    EXPECT_EQ(values.out, packedValues.out);
}

// A write that fails part way (here the file size limit, as a full disk would) ends with status 2, the old file
// as it was and no temporary file beside it.
TEST_F(ExportTarget, AFailedNetcdfWriteLeavesTheOldFileAndNothingBesideIt) {
    const std::string large = folder.Path("large.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(large, kvdwriter::Build(MixedFile(kvdwriter::Endian::Big, 3000))));
    const std::string target = folder.Path("old.nc");
    ASSERT_TRUE(kvdwriter::WriteFile(target, {'o', 'l', 'd'}));
    // The smaller limit stops the write early and the larger one further on; the 3,000 steps of
    // the input make the output outgrow both.
    for (const int blocks : {4, 64}) {
        SCOPED_TRACE(blocks);
        const KvdRun run = RunKvdWithFileLimit({"export", large, "-o", target, "--threads", "2"}, blocks);
        EXPECT_EQ(run.status, 2);
        // On POSIX systems, passing the file size limit raises a signal that kills the process by
        // default. The export has to end by itself instead, so that it can report the error and
        // clean up.
        EXPECT_EQ(run.signal, 0);
        // Finding the prefix at position 0 means that the message starts with it; the reason after
        // it is left open.
        EXPECT_EQ(run.err.rfind("kvd export: " + target + ": ", 0), 0u) << run.err;
        EXPECT_EQ(ReadFileText(target), "old");
        EXPECT_FALSE(HasTemporaryFile(folder));
    }
    // Without the limit the same export replaces the file.
    const KvdRun run = RunKvd({"export", large, "-o", target, "--threads", "2"});
    // This run has the same input and options as the limited ones, so it shows that the limit
    // alone made those fail.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileText(target).substr(0, kHdf5Signature.size()), kHdf5Signature);
    EXPECT_FALSE(HasTemporaryFile(folder));
}

#else

// This is where the whole refusal message for a .nc name is checked without any other option in
// play; the table of formats checks only the status and the missing file for rows that would
// otherwise succeed.
TEST_F(ExportTarget, AKvdWithoutLibnetcdfRefusesNetcdfAndSaysSo) {
    const std::string target = folder.Path("out.nc");
    const KvdRun run = RunKvd({"export", input, "-o", target});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kvd export: " + target + ": this kvd was built without libnetcdf; write CSV or JSON instead\n");
    EXPECT_FALSE(fs::exists(target));
}

#endif

}  // namespace
}  // namespace examinetest
