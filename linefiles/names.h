#pragma once
// Her three line files, named relative to the working directory, where the
// launcher starts her.
#include <string>

namespace mirufe {

inline const std::string kDataFile = "data.txt";      // the reply dictionary
inline const std::string kMonologueFile = "hitori.txt";  // what she says to herself
inline const std::string kGuestFile = "guest.txt";    // the guest's dictionary

}  // namespace mirufe
