// The data directory: read from the configuration file (section "Alias", key "POSPATH") or
// given for the run, kept in the settings' DataPath, valid when it holds TRACKER.DBF.
#pragma once

#include <optional>
#include <string>

#include "shell/config_file.h"

namespace fidora {

class FileIo;
class OperatorView;
class TSDM;
struct ServerSettings;

inline constexpr std::size_t kDataPathLength = 80;
inline constexpr char kConfigSection[] = "Alias";
inline constexpr char kConfigKey[] = "POSPATH";

// "\" becomes "/"; cut to 80 characters; a "/" is added unless the 80 are filled.
std::string NormaliseDataPath(std::string value);

// The directory and file calls below go through `io`.

// The name of the entry of `directory` that equals `name` without regard to case (the exact
// name first); nullopt when there is none.
std::optional<std::string> FindNoCase(FileIo& io, const std::string& directory,
                                      const std::string& name);

// Stores the normalised directory as the settings' DataPath, shows it to `view` and tells
// whether TRACKER.DBF (in any case) is there. The tracker table of `sdm` (when given), while
// closed, is named in the new directory.
bool SetDataPath(FileIo& io, const std::string& directory, ServerSettings& settings,
                 OperatorView& view, TSDM* sdm = nullptr);
// SetDataPath with the configured POSPATH.
bool LoadDataPath(FileIo& io, const ConfigFile& config, ServerSettings& settings,
                  OperatorView& view, TSDM* sdm = nullptr);

// Creates the directory (one trailing "/" dropped) unless it exists; EInOutError on failure.
void EnsureDir(FileIo& io, const std::string& path);

}  // namespace fidora
