/*
 * Resolves and checks the data directory. NormaliseDataPath shapes the configured or given path.
 * SetDataPath stores it in the settings, shows it and looks for TRACKER.DBF there, and
 * LoadDataPath passes it the Alias/POSPATH value. EnsureDir makes one directory when it is absent.
 */
#include "shell/data_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/file_io.h"
#include "engine/base/file_names.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "shopper/shopper_module.h"

namespace fidora {

std::string NormaliseDataPath(std::string value) {
  std::replace(value.begin(), value.end(), '\\', '/');
  if (value.size() > kDataPathLength) value.resize(kDataPathLength);
  // E.g. "C:\POS\DATA" becomes "C:/POS/DATA/"; a 79-character path gains "/" as its 80th
  // character, while an 85-character one is cut to 80 and gets none.
  if ((value.empty() || value.back() != '/') && value.size() < kDataPathLength) value += '/';
  return value;
}

std::optional<std::string> FindNoCase(FileIo& io, const std::string& directory,
                                      const std::string& name) {
  if (io.Exists(directory + name)) return name;
  // An empty directory is searched as "."; an empty result from FindCaseVariant means no entry
  // matched.
  std::string found = FindCaseVariant(io, directory.empty() ? "." : directory, name);
  if (found.empty()) return std::nullopt;
  return found;
}

bool SetDataPath(FileIo& io, const std::string& directory, ServerSettings& settings,
                 OperatorView& view, TSDM* sdm) {
  std::string& data_path = settings.DataPath;
  data_path = NormaliseDataPath(directory);
  view.ShowDataPath(data_path);
  // An open tracker table keeps its old name; only a closed one is pointed at the new directory.
  if (sdm && !sdm->tTracker.Active()) sdm->tTracker.SetDatabaseName(data_path);
  if (data_path.empty() || data_path.back() != '/') {
    // A path that filled all 80 characters gets no "/": the name is simply appended to it.
    return io.Exists(data_path + "TRACKER.DBF");
  }
  return FindNoCase(io, data_path, "TRACKER.DBF").has_value();
}

bool LoadDataPath(FileIo& io, const ConfigFile& config, ServerSettings& settings,
                  OperatorView& view, TSDM* sdm) {
  return SetDataPath(io, config.ReadString(kConfigSection, kConfigKey), settings, view, sdm);
}

void EnsureDir(FileIo& io, const std::string& path) {
  std::string directory = path;
  if (!directory.empty() && directory.back() == '/') directory.pop_back();
  FileType type = FileType::Other;
  if (io.TypeOf(directory, true, &type) == 0 && type == FileType::Directory) return;
  // EEXIST is not treated as a failure, so a directory that appeared between the check and the
  // call passes.
  if (io.MakeDirectory(directory, 0775) != 0 && errno != EEXIST)
    throw EInOutError(
        fmt::format("Unable to create directory \"{}\". {}", directory, std::strerror(errno)));
}

}  // namespace fidora
