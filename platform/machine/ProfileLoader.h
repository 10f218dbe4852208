// Reading and checking a board profile.
//
// The loader is strict: a missing required field, a value of the wrong type or range, an
// unknown key, a reference to a device or front end that does not exist, or a transport
// stream file that is not there is an error naming the field ("frontEnds[0].transponders[2].ts").
// A profile with any error is not used; the machine then is a PC without tuner hardware.
#pragma once

#include "platform/machine/BoardProfile.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct ProfileError {
    std::string field;    // JSON path of the field, "" for the file as a whole
    std::string message;  // what is wrong with it
    std::string Text() const;  // "field: message"
};

struct LoadResult {
    BoardProfile profile;  // complete when errors is empty
    std::vector<ProfileError> errors;
    bool Ok() const { return errors.empty(); }
};

// Reads a profile file; relative transport-stream paths are taken from its folder.
LoadResult LoadProfileFile(const std::filesystem::path& file);
// Parses profile text; `baseDir` is the folder relative paths start from.
LoadResult ParseProfile(std::string_view jsonText, const std::filesystem::path& baseDir);

}  // namespace machine
