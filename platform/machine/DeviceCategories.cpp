/*
 * Translates category names into GUIDs and default filter kinds through one table, comparing names
 * without regard to case. A name the table lacks is tried as GUID text, but only when the GUID is
 * asked for, so a category given as a GUID has no default kind. A separate mapping folds the video
 * and audio input categories into the capture category.
 */
#include "platform/machine/DeviceCategories.h"

#include "platform/core/Text.h"

namespace machine {

namespace {

struct CategoryName {
    const char* name;
    const GUID* guid;
    // Empty for "capture", so an empty answer from DefaultKindOfCategory can mean a listed name as
    // well as an unknown one.
    std::optional<FilterKind> defaultKind;
};

const CategoryName kCategories[] = {
    {"bdaNetworkTuner", &category::kBdaNetworkTuner, FilterKind::BdaTuner},
    {"bdaReceiver", &category::kBdaReceiverComponent, FilterKind::BdaReceiver},
    {"bdaCa", &category::kBdaConditionalAccess, FilterKind::BdaCa},
    {"ipSink", &category::kIpSink, FilterKind::IpSink},
    {"tvTuner", &category::kTvTuner, FilterKind::AnalogTvTuner},
    {"tvAudio", &category::kTvAudio, FilterKind::TvAudio},
    {"crossbar", &category::kCrossbar, FilterKind::Crossbar},
    {"videoInput", &category::kVideoInputDevice, FilterKind::VideoCapture},
    {"audioInput", &category::kAudioInputDevice, FilterKind::AudioCapture},
    {"capture", &category::kCapture, std::nullopt},
};

}  // namespace

std::optional<GUID> CategoryFromName(std::string_view name)
{
    for (const auto& c : kCategories)
        if (platform::text::EqualsNoCase(c.name, name))
            return *c.guid;
    return ParseGuid(name);
}

std::optional<FilterKind> DefaultKindOfCategory(std::string_view name)
{
    for (const auto& c : kCategories)
        if (platform::text::EqualsNoCase(c.name, name))
            return c.defaultKind;
    return std::nullopt;
}

GUID InterfaceCategoryOf(const GUID& filterCategory)
{
    if (filterCategory == category::kVideoInputDevice || filterCategory == category::kAudioInputDevice)
        return category::kCapture;
    return filterCategory;
}

}  // namespace machine
