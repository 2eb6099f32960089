#pragma once
// Opening a line file: the one rule every reader opens by (only a regular
// file within the size bound, never blocking on a pipe), and whether a file
// is there at all.
#include <cstddef>
#include <string>

namespace mirufe {

// Opens a line file for reading and returns its descriptor (the caller
// closes it) and size. Throws the file-open error for anything that is not
// a readable regular file and the capacity error for one past the bound.
int OpenLineFile(const std::string& fileName, std::size_t& size);

// True when a file of that name exists and is not a folder. Never throws.
bool Exists(const std::string& fileName);

}  // namespace mirufe
