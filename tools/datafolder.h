#pragma once
// Her data folder as the mirufe command prepares it, for the command-line
// tools that work on her files when no file is named.
#include <string>

namespace mirufe {

// $XDG_DATA_HOME/mirufe, or ~/.local/share/mirufe when XDG_DATA_HOME is
// unset, empty or relative (a relative one is ignored, as the XDG base
// directory rules ask). The home folder is $HOME, or the user's entry in the
// password database when HOME is unset or empty; "" when neither is known.
std::string DataFolder();

}  // namespace mirufe
