// The JSON form of a MuxDescription, field for field. Numbers that are ids or PIDs may be
// written as integers or as "0x..." strings; times are "YYYY-MM-DDThh:mm:ssZ". Unknown keys
// are errors, so a misspelt field does not pass unnoticed ("comment" is allowed anywhere).
#pragma once

#include "tools/mkmux/MuxDescription.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace muxgen {

// nullopt with `error` naming the field ("services[1].audio[0].codec: ...") on bad input.
std::optional<MuxDescription> DescriptionFromJson(const nlohmann::json& j, std::string& error);
std::optional<MuxDescription> LoadDescription(const std::filesystem::path& file, std::string& error);

nlohmann::json DescriptionToJson(const MuxDescription& d);
nlohmann::json DeliveryToJson(const Delivery& d);
nlohmann::json EventToJson(const Event& e);
nlohmann::json TeletextPageToJson(const TeletextPage& p);

const char* AudioCodecName(AudioCodec c);
const char* ServiceTypeName(ServiceType t);

}  // namespace muxgen
