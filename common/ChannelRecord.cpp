/*
 * Converts the record's fixed-size name fields to and from UTF-8 and picks the current audio PID.
 */
#include "common/ChannelRecord.h"

#include "platform/core/Text.h"

std::string DVBChannelRecord::ProviderName() const
{
    return platform::text::FieldToUtf8(providerName, sizeof providerName);
}

std::string DVBChannelRecord::ServiceName() const
{
    return platform::text::FieldToUtf8(serviceName, sizeof serviceName);
}

void DVBChannelRecord::SetProviderName(std::string_view utf8)
{
    platform::text::CopyToField(providerName, sizeof providerName, utf8);
}

void DVBChannelRecord::SetServiceName(std::string_view utf8)
{
    platform::text::CopyToField(serviceName, sizeof serviceName, utf8);
}

std::int32_t DVBChannelRecord::CurrentAudioPid() const
{
    // Tested before indexing, because audioIndex is a plain field that may hold any value: 199
    // reads the last entry, 200 gives 0.
    if (audioIndex < 0 || audioIndex >= kMaxAudioPids)
        return 0;
    return audioPids[audioIndex];
}
