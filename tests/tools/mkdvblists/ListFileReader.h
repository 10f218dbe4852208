// An independent reader of the transponder list files for the tests: Python's struct
// module walks the file and reports what it found as JSON.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace listcheck {

using Row = std::array<std::int32_t, 11>;

struct Group {
    std::int64_t offset = 0;
    std::string name;         // decoded from Windows-1252
    std::string nameHex;      // the stored name bytes up to the NUL, hex
    bool nameTerminated = false;
    bool namePaddingZero = false;
    std::int32_t rowCount = 0;
    std::vector<Row> rows;
};

struct ListFile {
    std::string error;  // empty when the file was walked to its end
    std::int64_t size = 0;
    std::int32_t systemType = -1;
    std::int32_t groupCount = -1;
    bool reservedZero = false;
    std::int64_t end = 0;  // where the last group ended
    std::vector<Group> groups;

    const Group* Find(const std::string& name) const;
    std::vector<std::string> Names() const;
};

ListFile ReadListFile(const std::filesystem::path& file);

}  // namespace listcheck
