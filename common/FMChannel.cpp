#include "common/FMChannel.h"

#include "platform/core/Text.h"

std::string FMChannelRecord::Name() const
{
    return platform::text::FieldToUtf8(name, sizeof name);
}

void FMChannelRecord::SetName(std::string_view utf8)
{
    platform::text::CopyToField(name, sizeof name, utf8);
}
