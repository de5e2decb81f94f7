// One state per shell, kept beside it for the shell's whole life.
#include "extensions/extension_state.h"

#include <map>

namespace kova::extensions {

ExtensionState& StateOf(shell::Shell& shell) {
  static std::map<const shell::Shell*, ExtensionState> states;
  return states[&shell];
}

}  // namespace kova::extensions
