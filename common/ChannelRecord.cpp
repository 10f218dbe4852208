#include "common/ChannelRecord.h"

#include "platform/core/Text.h"

#include <cstring>

void SetTextField(char* field, std::size_t size, std::string_view utf8)
{
    if (size == 0)
        return;
    std::memset(field, 0, size);
    const std::string_view cut = platform::text::TruncateUtf8(utf8, size - 1);
    std::memcpy(field, cut.data(), cut.size());
}

std::string TextField(const char* field, std::size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

std::string DVBChannelRecord::ProviderName() const
{
    return TextField(providerName, sizeof providerName);
}

std::string DVBChannelRecord::ServiceName() const
{
    return TextField(serviceName, sizeof serviceName);
}

void DVBChannelRecord::SetProviderName(std::string_view utf8)
{
    SetTextField(providerName, sizeof providerName, utf8);
}

void DVBChannelRecord::SetServiceName(std::string_view utf8)
{
    SetTextField(serviceName, sizeof serviceName, utf8);
}

std::int32_t DVBChannelRecord::CurrentAudioPid() const
{
    if (audioIndex < 0 || audioIndex >= kMaxAudioPids)
        return 0;
    return audioPids[audioIndex];
}

namespace {
template <std::size_t N>
void FieldToDisk(char (&field)[N])
{
    const std::string utf8 = TextField(field, N);
    platform::text::CopyToField(field, N, utf8);
}
template <std::size_t N>
void FieldFromDisk(char (&field)[N])
{
    const std::string utf8 = platform::text::FieldToUtf8(field, N);
    SetTextField(field, N, utf8);
}
}  // namespace

DVBChannelRecord ToDisk(const DVBChannelRecord& inMemory)
{
    DVBChannelRecord r = inMemory;
    FieldToDisk(r.providerName);
    FieldToDisk(r.serviceName);
    return r;
}

DVBChannelRecord FromDisk(const DVBChannelRecord& onDisk)
{
    DVBChannelRecord r = onDisk;
    FieldFromDisk(r.providerName);
    FieldFromDisk(r.serviceName);
    return r;
}
