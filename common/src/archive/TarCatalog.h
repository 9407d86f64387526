#pragma once

#include "archive/TarReader.h"

#include <string>
#include <unordered_map>

// The entries of one tar extraction by name (components joined with '/'; "." for
// the destination itself, "" for an entry without a name). A later entry with the
// same name replaces the earlier one.
using TarCatalog = std::unordered_map<std::string, TarReader::Entry>;
