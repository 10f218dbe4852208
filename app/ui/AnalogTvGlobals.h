// Program-wide state of the analog TV source that the scan dialog reads: the country names of
// the tuner's country rows, as the panel texts give them. UI thread.
#pragma once

#include <array>
#include <string>

inline constexpr int kCountryRowCount = 244;

// Row i of the tuner's country table has the name of the panel text key i + 1 (empty when the
// text file has none); read by the main window's analog TV preparation.
extern std::array<std::string, kCountryRowCount> g_astrCountryNames;
