#include "shell/locate_data_path.h"

#include <QFileDialog>

#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "shell/config_file.h"
#include "shell/data_path.h"
#include "shell/message_box.h"
#include "shell/qt_text.h"

namespace fidora {

namespace {

std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

void WriteToConfig(ConfigFile* config, const std::string& directory, OperatorView& view) {
  if (!config) return;
  try {
    config->WriteString(kConfigSection, kConfigKey, directory);
  } catch (const EInOutError& e) {
    // The directory is still used for this run; the operator learns why it is not kept.
    view.ShowInfo(e.what(), "Error");
  }
}

}  // namespace

bool LocateDataPath(FileIo& io, ConfigFile* config, const TrackerFileChooser& choose,
                    ServerSettings& settings, OperatorView& view, TSDM* sdm) {
  bool result = false;
  const std::string initial_dir = settings.DataPath;
  for (;;) {
    const std::optional<std::string> file = choose(initial_dir);
    if (!file) break;
    const std::string directory = DirectoryOf(*file);
    if (directory == settings.DataPath) break;
    view.ShowDataPath(directory);
    WriteToConfig(config, directory, view);
    result = SetDataPath(io, directory, settings, view, sdm);
    if (result) break;
    if (!view.AskYesNo(kNoDataPathQuestion, kNoDataPathCaption)) break;
  }
  return result;
}

std::optional<std::string> ChooseTrackerFile(FileIo& io, const std::string& initial_dir,
                                             QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Locate database files"), FromPath(initial_dir),
                     QStringLiteral("Tracker Database (Tracker.dbf)"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  // Qt's own dialog: its name filter ignores case, as the terminals' file systems do.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(QStringLiteral("dbf"));
  // The name as it is on disk when a case variant is there (TRACKER.DBF), so that accepting
  // the proposed name opens it.
  const std::optional<std::string> existing = FindNoCase(io, initial_dir, "Tracker.dbf");
  dialog.selectFile(existing ? FromPath(*existing) : QStringLiteral("Tracker.dbf"));
  const NormalTopMosts normal(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToPath(dialog.selectedFiles().front());
}

}  // namespace fidora
