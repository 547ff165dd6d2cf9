// The last step of a successful run: the game starts on its own and the
// launcher winds down.
#include <filesystem>

#include "base/Log.h"
#include "core/Core.h"
#include "core/SystemMutex.h"
#include "platform/Console.h"
#include "platform/Platform.h"

namespace Quillmoran {

void Core::launchGame() {
  closeUI();
  if (interruptedByUser()) return;
  // The game of this folder, never a program of that name found through PATH.
  const SpawnRequest request{(std::filesystem::path(".") / kGameExecutable).string(), {}};
  LOG(Info, "Free System Mutex");
  releaseSystemMutex();
  LOG(Info, "Lancement du jeu : %s", kGameExecutable);
  if (!platform::spawn(request)) {
    // Reported through the exit code: a run that could not start the game
    // has not done its job.
    LOG(Error, "Le jeu n'a pas pu etre lance : %s", kGameExecutable);
    exitCode_ = 1;
  }
}

bool Core::interruptedByUser() const {
  if (platform::interruptCount() == 0) return false;
  LOG(Info, "Interrompu : rien n'est lance");
  return true;
}

}  // namespace Quillmoran
