// fidora-dbf delete-old and reindex-general run the server's routines from the shell: plain
// progress lines when standard error is no terminal, a redrawn bar when it is one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "support/run_program.h"
#include "support/service_shop.h"
#include "support/temp_dir.h"
#include "tools/dbf/progress_view.h"

namespace fidora::test {
namespace {

namespace fs = std::filesystem;

// The path is built from FIDORA_BINARY_DIR, so the tests run the binary from this build tree and
// not one found on the PATH.
std::string Tool() {
  return std::string(FIDORA_BINARY_DIR) + "/tools/dbf/fidora-dbf";
}

TEST(MaintenanceTool, DeleteOldDeletesPacksAndReindexes) {
  TempDir dir;
  // The expected output shows what this shop holds: 20 tracker records and a 1000-record log, of
  // which 600 fall before the cut-off and 400 remain.
  WriteServiceShop(dir.dir(), 20, 1000);
  // The cut-off is given as dd/mm/yyyy, and the report echoes it back in that form.
  const ProgramResult r = RunProgram(Tool(), {"delete-old", dir.path().string(), "07/01/2024"});
  EXPECT_EQ(r.status, 0) << r.err;
  // What it did is counted: the deletion, and per table the records kept (times vary).
  EXPECT_EQ(std::regex_replace(r.err, std::regex(" in \\d+\\.\\d s\n"), " in T s\n"),
            "Deleting records...\n+\t1%\n+\t26%\n+\t52%\nPacking...\n"
            "Deleted 600 records dated before 07/01/2024 from TRACKLOG.DBF; 400 remain\n"
            "Reindexing...\nReindex General Data\n"
            "\tCLUB.DBF\nReindexed CLUB.DBF: 3 records kept, 1 index file built in T s\n"
            "\tTRACKLOG.DBF\nReindexed TRACKLOG.DBF: 400 records kept, 2 index files built in T s\n"
            "\tTRACKER.DBF\nReindexed TRACKER.DBF: 20 records kept, 6 index files built in T s\n"
            "All done.\n");
  // Reopening the log after the tool has exited checks the packed file on disk, not just the
  // tool's own report.
  TTableHandler log(dir.dir() + "TRACKLOG.DBF", true, false, SystemFileIo());
  log.Open();
  EXPECT_EQ(log.record_count(), 400u);
  log.Close();
  // An empty list from IndexProblems is taken to mean that TRAKHIST.NTX agrees with the packed
  // log.
  EXPECT_TRUE(IndexProblems(dir.dir() + "TRACKLOG.DBF", dir.dir() + "TRAKHIST.NTX").empty());
}

TEST(MaintenanceTool, ReindexGeneralSaysWhereItStopped) {
  TempDir dir;
  WriteServiceShop(dir.dir(), 5, 5);
  // With the log gone, the general reindex stops at TRACKLOG.DBF and exits with 1, the tool's
  // run-time failure status.
  fs::remove(dir / "TRACKLOG.DBF");
  const ProgramResult r = RunProgram(Tool(), {"reindex-general", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Safe Pack Failed: Could not get exclusive access to TRACKLOG.DBF\n"),
            std::string::npos)
      << r.err;
  // This second line carries the program name and the data directory, and it names the table where
  // the run stopped.
  EXPECT_NE(r.err.find("fidora-dbf: " + dir.path().string() +
                       ": Failed to re-build index : TRACKLOG.DBF\n"),
            std::string::npos)
      << r.err;
}

TEST(MaintenanceTool, CommandLinesThatDoNotFitAreRefused) {
  TempDir dir;
  // Each of these is a usage error and must exit with 2: an impossible date (31 February), a
  // missing cut-off, and a missing directory.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"delete-old", dir.path().string(), "31/02/2024"},
        std::vector<std::string>{"delete-old", dir.path().string()},
        std::vector<std::string>{"reindex-general"}})
    EXPECT_EQ(RunProgram(Tool(), args).status, 2) << args[0];
  // A directory that does not exist is not a usage error, because the command line is well formed,
  // so the tool fails at run time with 1.
  EXPECT_EQ(RunProgram(Tool(), {"reindex-general", (dir / "nowhere").string()}).status, 1);
}

TEST(MaintenanceTool, PercentagesRedrawOneBarOnATerminal) {
  // The bar takes its percentage from the end of the line and keeps any text before it, without
  // the tab, as a label. 40% of 10 cells fills 4, and 26% of 4 cells fills 1.
  EXPECT_EQ(tool::ProgressBar("\tTRACKER.DBF - 40%", 10), "TRACKER.DBF [####      ]  40%");
  EXPECT_EQ(tool::ProgressBar("\t26%", 4), "[#   ]  26%");
  EXPECT_EQ(tool::ProgressBar("no percentage", 4), "no percentage");

  std::FILE* out = std::tmpfile();
  {
    // The second argument turns on terminal behaviour. Writing into a tmpfile lets the test read
    // back exactly what was drawn.
    tool::ProgressView view(out, true);
    view.Progress("Deleting records...");
    view.Progress("+\t1%");
    view.Progress("+\t100%");
    view.Progress("Packing...");
  }
  std::rewind(out);
  char buffer[512] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  // Here the bar is 30 cells wide, and 1% of 30 fills none. Each redraw starts with a carriage
  // return and ESC[K to clear the line, and the next plain line closes the bar with a newline.
  const std::string bar0 = "[" + std::string(30, ' ') + "]   1%";
  const std::string bar100 = "[" + std::string(30, '#') + "] 100%";
  EXPECT_EQ(std::string(buffer, n),
            "Deleting records...\n\r\033[K" + bar0 + "\r\033[K" + bar100 + "\nPacking...\n");
}

}  // namespace
}  // namespace fidora::test
