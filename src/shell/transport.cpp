#include "shell/transport.h"

namespace shell {

uint16_t default_port(uid_t uid) { return static_cast<uint16_t>(61000 + uid % 4000); }

}  // namespace shell
