// The page file the renderer saves (extension .Lurano): UTF-8 text,
//   line 1   "Lurano teletext page"
//   line 2   "page PPP subcode SSSS national N" (page and subcode in hexadecimal)
//   then the page's 25 rows as PageText gives them, each ending in a line feed.
#pragma once

#include "platform/outside/teletext/TeletextPageStore.h"

#include <filesystem>
#include <string>

namespace teletext {

inline constexpr const char* kPageFileSignature = "Lurano teletext page";

std::string PageFileText(const StoredPage& page);
// Replaces `file` atomically; false (the old file untouched) when it cannot be written.
bool WritePageFile(const std::filesystem::path& file, const StoredPage& page);

}  // namespace teletext
