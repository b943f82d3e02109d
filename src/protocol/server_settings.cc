/*
 * Each accessor returns one function-local static that is built at its first call and shared by
 * every later caller.
 */
#include "protocol/server_settings.h"

namespace fidora {

TServerSettings& ServerSettings() {
  static TServerSettings settings;
  return settings;
}

TServerLock& ServerLock() {
  static TServerLock lock;
  return lock;
}

}  // namespace fidora
