/*
 * Moves the file name between text and the record's fixed field.
 */
#include "common/ScheduleRecord.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>

std::string ScheduleRecord::FileName() const
{
    return platform::text::FieldToUtf8(fileName, sizeof fileName);
}

void ScheduleRecord::SetFileName(std::string_view utf8)
{
    platform::text::CopyToField(fileName, sizeof fileName, utf8);
}

void ScheduleRecord::SetFileNameBytes(std::string_view cp1252)
{
    // The first NUL, the view's end or 127 bytes, whichever comes first, sets the length, so the
    // zeroed field keeps its terminator.
    const std::size_t bytes = std::min(cp1252.find('\0'), std::min(cp1252.size(), sizeof fileName - 1));
    std::memset(fileName, 0, sizeof fileName);
    std::memcpy(fileName, cp1252.data(), bytes);
}
