// ATTRIB with Extensions on: /S works through the matching files of the directory and of
// every directory below it. The entry line and the options are ATTRIB's own
// (type_attrib.cpp), shared here.
#pragma once

#include <cstdint>
#include <string>

namespace kova::shell {
class Shell;
}

namespace kova::commands {

// The attribute bit an ATTRIB option letter names, 0 for any other character.
uint8_t OptionBit(char letter);
// One entry: its new attributes ((old OR set) AND keep) written when they differ, then its
// line; a failed change writes its message and shows the old bits.
void AttribEntry(shell::Shell& sh, const std::string& name, uint8_t set, uint8_t keep);

int AttribWithSwitches(shell::Shell& sh);

}  // namespace kova::commands
