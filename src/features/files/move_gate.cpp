#include "features/files/move_gate.h"

namespace files {

MoveGate& MoveGate::process() {
  static MoveGate gate;
  return gate;
}

void MoveGate::record(const std::string& path, const platform::FileKey* key) {
  paths_.insert(path);
  if (key) keys_.insert(*key);
}

}  // namespace files
