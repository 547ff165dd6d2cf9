/*
 * Checks the paths, then runs the 7z extractor. The archive must exist and the output path must be
 * an existing folder. Each failed check, and any extraction status other than success, is logged
 * as a warning and thrown as an ErrorContainer whose second number tells which step failed. The
 * boolean result is therefore only ever true.
 */
#include "system/ArchiveManager.h"

#include <filesystem>
#include <system_error>

#include "base/ErrorContainer.h"
#include "base/Log.h"
#include "system/SevenZipExtractor.h"

namespace Quillmoran {

namespace {
constexpr int32_t kArchiveCategory = 1;
}  // namespace

bool ArchiveManager::extract(const std::string& archivePath, const std::string& outputFolder) {
  namespace fs = std::filesystem;
  // With an error_code, a path whose status cannot be read makes exists return false, so it is
  // reported as missing below instead of throwing.
  std::error_code ignored;
  if (!fs::exists(archivePath, ignored)) {
    LOG(Warn, "Fichier à décompresser %s introuvable", archivePath.c_str());
    throw ErrorContainer(kArchiveCategory, 1, 0,
                         "Fichier à décompresser " + archivePath + " introuvable");
  }
  if (!fs::exists(outputFolder, ignored)) {
    LOG(Warn, "Répertoire de sortie %s introuvable", outputFolder.c_str());
    throw ErrorContainer(kArchiveCategory, 2, 0,
                         "Répertoire de sortie " + outputFolder + " introuvable");
  }
  if (!fs::is_directory(outputFolder, ignored)) {
    LOG(Warn, "%s n'est pas un nom de répertoire valide", outputFolder.c_str());
    throw ErrorContainer(kArchiveCategory, 3, 0,
                         outputFolder + " n'est pas un nom de répertoire valide");
  }
  const ExtractionStatus status = extractSevenZip(archivePath, outputFolder);
  if (status.code == kExtractionOk) return true;
  LOG(Warn, "Erreur sur l'archive %s : %s", archivePath.c_str(), status.text.c_str());
  // The extractor's own status goes in the third number, beside its text.
  throw ErrorContainer(kArchiveCategory, 4, status.code,
                       "Erreur sur l'archive " + archivePath + " : " + status.text);
}

}  // namespace Quillmoran
