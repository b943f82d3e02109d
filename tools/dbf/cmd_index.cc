// The index commands: index, reindex, keys, seek, check, pack and zap.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "engine/base/xb_error.h"
#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_check.h"
#include "tools/dbf/command.h"
#include "tools/dbf/index_access.h"
#include "tools/dbf/seek_key.h"
#include "tools/dbf/table_access.h"
#include "tools/dbf/table_progress.h"
#include "tools/dbf/text_coding.h"
#include "tools/dbf/tool_io.h"

namespace fidora::tool {
namespace {

// Index paths are made absolute from the current directory before the engine receives them.
std::string Absolute(const std::string& f) {
  return std::filesystem::absolute(f).string();
}

// Builds the record number, then each field's display text in field order, each preceded by a bar,
// e.g. "7¦SMITH¦12.50".
void PrintRecord(TTableHandler& t) {
  std::string line = std::to_string(t.recno());
  for (int i = 1; i <= t.FieldCount(); ++i) (line += kBar) += ShownText(t, i);
  std::cout << line << "\n";
}

// "--memory MB": the memory an index build's sort may hold (whole megabytes, at least 1).
void ApplyBuildMemory(const ParsedArgs& a, TTableHandler& t) {
  // Without --memory, the handler's own default stands. The text is checked before stoul: it must
  // be digits only, at most seven of them, and not zero, so "0", "-1" or "64M" are usage errors.
  if (!a.Has("--memory")) return;
  const std::string& text = a.Value("--memory");
  if (text.empty() || text.size() > 7 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) == 0)
    throw UsageError("bad --memory " + text + " (whole megabytes, at least 1)");
  // Converts megabytes to bytes: 64 << 20 = 67,108,864.
  t.SetBuildMemory(static_cast<size_t>(std::stoul(text)) << 20);
}

int Index(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(
      args, {{"--for", true}, {"--unique", false}, {"--descending", false}, {"--memory", true}});
  if (a.positional.size() != 3) throw UsageError("index needs TABLE FILE.ntx KEYEXPR");
  auto t = OpenHandler(a.positional[0], true);
  ApplyBuildMemory(a, *t);
  // The key and FOR texts are converted from input to stored coding, and the index is ascending
  // unless --descending is given.
  t->IndexOn(Absolute(a.positional[1]), "", StoredFromInput(a.positional[2]),
             StoredFromInput(a.Value("--for")), a.Has("--unique"), !a.Has("--descending"));
  return 0;
}

// Each file is built again from the definition in its own header, which an index marked
// invalid or otherwise damaged keeps; --key (with --for, --unique, --descending) stands in
// for a header that is lost.
int Reindex(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {{"--key", true},
                                        {"--for", true},
                                        {"--unique", false},
                                        {"--descending", false},
                                        {"--memory", true}});
  if (a.positional.size() < 2) throw UsageError("reindex needs TABLE FILE.ntx...");
  auto t = OpenHandler(a.positional[0], true);
  ApplyBuildMemory(a, *t);
  // The definition is built even without --key, but it is only passed when --key was given. A null
  // pointer leaves ReindexFile to use the file's own header.
  const IndexDefinition given{a.Value("--key"), a.Value("--for"), a.Has("--unique"),
                              !a.Has("--descending")};
  // Files are rebuilt in the order given. The first failure ends the command, and later files are
  // left as they were.
  for (size_t i = 1; i < a.positional.size(); ++i) {
    try {
      t->ReindexFile(Absolute(a.positional[i]), a.Has("--key") ? &given : nullptr);
    } catch (const EXbError& e) {
      // Only a corrupted-kind error without --key gets the hint to give --key. Any other error, or
      // any error when --key was given, propagates unchanged.
      if (e.kind() != XbErrorKind::kCorrupted || a.Has("--key")) throw;
      throw EXbError(e.kind(), std::string(e.what()) +
                                   " (its header holds no key expression: give --key EXPR)");
    }
  }
  return 0;
}

int Keys(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {{"--table", true}});
  if (a.positional.size() != 1) throw UsageError("keys needs FILE.ntx");
  if (!a.Has("--table")) {
    // Straight from the pages, without the table.
    IndexDiskStorage storage(Absolute(a.positional[0]), true, false, false, ToolIo());
    const NtxWalk walk = WalkNtx(storage);
    for (const NtxWalkEntry& e : walk.entries)
      std::cout << ShownFromStored(e.key) << kBar << e.recno << "\n";
    for (const std::string& p : walk.problems)
      std::cerr << "fidora-dbf: " << a.positional[0] << ": " << p << "\n";
    // Problems go to standard error and make the exit status 1, after every entry the walk
    // collected has been printed.
    return walk.problems.empty() ? 0 : 1;
  }
  // Through the order's own navigation, as the server walks it.
  auto t = OpenHandler(a.Value("--table"), false);
  // The one file given is applied as the table's index, and the walk below reads it as tag number
  // 1.
  IndexOptions options{{a.positional[0]}, ""};
  ApplyIndexOptions(*t, options);
  TNtxTag& tag = *t->TagByNumber(1);
  // The index lock is held for the whole walk, and ReadKey returns record number 0 once no key is
  // left.
  TTableHandler::IndexLock lock(*t);
  for (uint32_t r = tag.ReadKey(ReadMode::kFirst); r != 0; r = tag.ReadKey(ReadMode::kNext))
    std::cout << ShownFromStored(tag.CurrentKey()) << kBar << r << "\n";
  return 0;
}

int Seek(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {{"--near", false}, {"--exact", false}});
  if (a.positional.size() != 3) throw UsageError("seek needs TABLE FILE.ntx KEY");
  auto t = OpenHandler(a.positional[0], false);
  // The tag name is the file name's stem: "/data/NAMES.ntx" gives "NAMES".
  const std::string tag = std::filesystem::path(a.positional[1]).stem().string();
  ApplyIndexOptions(*t, {{a.positional[1]}, tag});
  t->set_exact(a.Has("--exact"));
  t->set_near(a.Has("--near"));
  // KEY is turned into a key the way the tag's own expression builds one, so a folded field is
  // matched against folded input.
  const bool found = t->Find(
      SeekKeyAsIndexed(*t, t->TagByNumber(1)->KeyExpression(), StoredFromInput(a.positional[2])));
  // A near miss counts only with --near and when the handler did not stop at end of file. It
  // prints that record but still exits 1, as not found does.
  if (found || (a.Has("--near") && !t->Eof())) {
    PrintRecord(*t);
    return found ? 0 : 1;
  }
  std::cout << "not found\n";
  return 1;
}

// Findings shown per index unless --all is given.
constexpr size_t kFindingsShown = 20;

void PrintFindings(const std::string& name, const std::vector<std::string>& problems, bool all) {
  // With 35 findings and no --all, shown is 20 and the summary reads "damaged, 35 findings (the
  // first 20 shown; --all for every one)". A single finding reads "1 finding".
  const size_t shown = all ? problems.size() : std::min(problems.size(), kFindingsShown);
  for (size_t i = 0; i < shown; ++i) std::cout << name << ": " << problems[i] << "\n";
  std::cout << name << ": damaged, " << problems.size()
            << (problems.size() == 1 ? " finding" : " findings");
  if (shown < problems.size())
    std::cout << " (the first " << shown << " shown; --all for every one)";
  std::cout << "\n";
}

int Check(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {{"--all", false}});
  if (a.positional.size() < 2) throw UsageError("check needs TABLE FILE.ntx...");
  auto t = OpenHandler(a.positional[0], false);
  bool damaged = false;
  for (size_t i = 1; i < a.positional.size(); ++i) {
    const std::string& name = a.positional[i];
    std::vector<std::string> problems;
    size_t keys = 0;
    try {
      IndexDiskStorage storage(Absolute(name), true, false, false, ToolIo());
      // Other programs change the index only under its lock: hold it while reading.
      const LockedRange lock = IndexLockRange(TxLokProtocol::ClipLock);
      storage.file().OsLockRetried(lock);
      // Release unlocks on every exit from the try block, thrown errors included. Because it is
      // declared after storage, it runs before storage is destroyed.
      struct Release {
        IndexDiskStorage& s;
        LockedRange r;
        ~Release() { s.file().OsUnlock(r); }
      } release{storage, lock};
      // The progress bar's use depends on the table's record count. CheckProgress wraps the
      // table's index view together with that progress for the check.
      TableProgress progress(name, WantsProgressBar(t->record_count()));
      CheckProgress counted(t->IndexView(), progress);
      problems = CheckNtxAgainstTable(storage, counted);
      // The key count comes from a second walk of the pages after the check, and it is printed
      // only when there are no findings.
      keys = WalkNtx(storage).entries.size();
    } catch (const EXbError& e) {
      // A file that cannot be read is an error of the command, not a finding of the check.
      std::cerr << "fidora-dbf: " << name << ": " << e.what() << "\n";
      damaged = true;
      continue;
    }
    if (problems.empty())
      std::cout << name << ": ok, " << keys << " keys\n";
    else
      PrintFindings(name, problems, a.Has("--all"));
    // The exit status is 1 if any file had findings or could not be read, yet every file named is
    // still checked.
    damaged = damaged || !problems.empty();
  }
  return damaged ? 1 : 0;
}

int PackOrZap(std::vector<std::string> args, bool pack) {
  // The --index files are taken out first, so ParseArgs, given no options, sees only TABLE.
  const IndexOptions options = ExtractIndexOptions(&args);
  const ParsedArgs a = ParseArgs(args, {});
  if (a.positional.size() != 1) throw UsageError("needs TABLE");
  // The table is opened exclusively, as the usage text states for pack and zap. The given indexes
  // are applied so that Pack or Zap carries them along.
  auto t = OpenHandler(a.positional[0], true, true);
  ApplyIndexOptions(*t, options);
  if (pack)
    t->Pack();
  else
    t->Zap();
  // Prints the table's record count as it stands after the operation.
  std::cout << t->record_count() << "\n";
  return 0;
}

}  // namespace

void RegisterIndexCommands(CommandRegistry& registry) {
  registry.Add({"index",
                "index TABLE FILE.ntx KEYEXPR [--for EXPR] [--unique] [--descending] [--memory MB]",
                "build an NTX index of the table's records; the keys are sorted in at most MB "
                "megabytes of memory (256), and a larger table sorts runs into temporary files "
                "beside it (removed at once: nothing is left behind) and merges them",
                Index});
  registry.Add({"reindex",
                "reindex TABLE FILE.ntx... [--key EXPR [--for EXPR] [--unique] [--descending]] "
                "[--memory MB]",
                "rebuild NTX indexes from the table, each with the definition in its own header "
                "(damaged and invalid indexes included); --key gives the definition of an "
                "index whose header is lost; --memory as for index",
                Reindex});
  registry.Add({"keys", "keys FILE.ntx [--table TABLE]",
                "every entry of the index in order, one \"key¦recno\" line each; with --table "
                "through the order's navigation",
                Keys});
  registry.Add({"seek", "seek TABLE FILE.ntx KEY [--near] [--exact]",
                "the record number and record of the first key that matches, or \"not found\"; "
                "KEY is case-folded wherever the key expression folds its field (UPPER(NAME))",
                Seek});
  registry.Add({"check", "check TABLE FILE.ntx... [--all]",
                "verify indexes against the table: every admitted record has one entry with "
                "its key, entries in order, pages well formed; for each index the first 20 "
                "findings (--all: every one) and a line \"damaged, N findings\", or \"ok, N "
                "keys\"; exit 1 on any damage",
                Check});
  // pack and zap share PackOrZap, with the flag choosing between Pack and Zap.
  registry.Add({"pack", "pack TABLE [--index FILE.ntx...]",
                "remove deleted records (exclusive); the given indexes are rebuilt",
                [](const std::vector<std::string>& a) { return PackOrZap(a, true); }});
  registry.Add({"zap", "zap TABLE [--index FILE.ntx...]",
                "remove every record (exclusive); the given indexes become empty",
                [](const std::vector<std::string>& a) { return PackOrZap(a, false); }});
}

}  // namespace fidora::tool
