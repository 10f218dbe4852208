// The fuzz body of the user-profile file's reader (c:\QualityProfil.dat), shared by the
// libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Reads `data` as the user-profile file with the record page's reader. Promises: only the
// archive's end-of-data exception leaves it; it reads no more records than the count says,
// and all of them when nothing is missing; each record it read has a UTF-8 name and reads back
// as itself once stored (a name longer than the format holds cut to fit); and what the page
// writes for its user profiles reads back whole as the same profiles.
bool FuzzQualityProfileFile(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
