#include "common/AnalogChannel.h"

#include "platform/core/Text.h"

std::string AnalogChannelRecord::ChannelName() const
{
    return platform::text::FieldToUtf8(channelName, sizeof channelName);
}

void AnalogChannelRecord::SetChannelName(std::string_view utf8)
{
    platform::text::CopyToField(channelName, sizeof channelName, utf8);
}
