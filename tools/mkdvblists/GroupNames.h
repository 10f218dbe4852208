// Readable group names from the file names of the scan tables.
//   terrestrial and cable: "<country code>-<place>" -> "<country> - <place>"
//                          ("de-Berlin" -> "Germany - Berlin", "auto-Default" -> "All channels - Default")
//   satellite:             "Astra-19.2E" -> "Astra 19.2E", "AMC10_C-135.0W" -> "AMC10 C-band 135.0W"
// Underscores become spaces. The result is UTF-8; a file name that is not valid UTF-8 is
// read as Windows-1252.
#pragma once

#include "common/DvbTypes.h"

#include <string>
#include <string_view>

namespace dvblists {

std::string GroupNameFromFileName(std::string_view fileName, DVBSystemType system);

// The country of a two-letter code ("de" -> "Germany"); empty when unknown.
std::string_view CountryName(std::string_view code);

}  // namespace dvblists
