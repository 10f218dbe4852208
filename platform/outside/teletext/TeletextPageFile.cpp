/*
 * Builds the text of a page file, two heading lines and then the rows from PageText, and hands it
 * over for an atomic write.
 */
#include "platform/outside/teletext/TeletextPageFile.h"

#include "platform/core/Files.h"
#include "platform/core/Text.h"

namespace teletext {

std::string PageFileText(const StoredPage& page)
{
    std::string text = std::string(kPageFileSignature) + "\n";
    // Page 0x1AF with subcode 2 and option 4 gives "page 1AF subcode 0002 national 4".
    text += platform::text::Format("page %03X subcode %04X national %d\n", page.page, page.subcode, page.nationalOption);
    for (const auto& line : PageText(page))
        text += line + "\n";
    return text;
}

bool WritePageFile(const std::filesystem::path& file, const StoredPage& page)
{
    return platform::files::WriteAtomically(file, PageFileText(page));
}

}  // namespace teletext
