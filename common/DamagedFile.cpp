/*
 * Tells the user about damaged or unreadable files and remembers what was said, so that a repeated
 * read stays quiet. KeepAndSay makes the copy first and then builds the box from the caller's text
 * and the outcome of the copy. Message fills the looked-up texts and Show logs and displays the
 * result. The memory lasts as long as the object.
 */
#include "common/DamagedFile.h"

#include "platform/core/Debug.h"
#include "platform/ui/MessageBox.h"

#include <vector>

namespace {

constexpr DamagedFileText kKeptText{"IDS_DAMAGED_FILE_KEPT", "The file as it was is kept as {copy}."};
constexpr DamagedFileText kNotKeptText{"IDS_DAMAGED_FILE_NOT_KEPT", "No copy of the file could be kept: {reason}."};
constexpr DamagedFileText kUnreadableText{"IDS_UNREADABLE_FILE_ERRORMSG",
                                          "The file {file} cannot be read: {reason}. It is left as it is."};
constexpr DamagedFileText kCaption{"IDS_WARNNING", "Warnning..."};

// The hash serves only as a key within this run; std::hash need not give the same value in another
// one.
std::size_t Digest(std::span<const std::uint8_t> bytes)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

DamagedFileNotices::DamagedFileNotices(PanelTextLookup lookup) : m_Lookup(std::move(lookup)) {}

std::string DamagedFileNotices::Message(const std::filesystem::path& file, const DamagedFileText& text,
                                        std::initializer_list<platform::text::Placeholder> more) const
{
    const std::string path = file.string();
    std::vector<platform::text::Placeholder> places{{"file", path}};
    places.insert(places.end(), more.begin(), more.end());
    return platform::text::FillPlaceholders(m_Lookup(text.key, text.builtIn), places);
}

void DamagedFileNotices::Show(HWND owner, const std::string& message) const
{
    platform::DebugPrintf("Damaged file: %s", message.c_str());
    // The lookup is called without a test, so the object needs a non-empty function; an empty
    // std::function would throw here.
    const std::string caption = m_Lookup(kCaption.key, kCaption.builtIn);
    platform::ui::MessageBox(owner, message.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

platform::files::DamagedFile DamagedFileNotices::KeepAndSay(HWND owner, const std::filesystem::path& file,
                                                            std::span<const std::uint8_t> bytes,
                                                            const DamagedFileText& text,
                                                            std::initializer_list<platform::text::Placeholder> more)
{
    // Path and digest together form the key, so the same file with different bytes is kept and
    // told again.
    const auto told = std::make_pair(file, Digest(bytes));
    const auto said = m_Said.find(told);
    // The first outcome is returned as it was, a failed copy included; the copy is not tried again
    // for the same bytes.
    if (said != m_Said.end())
        return said->second;
    platform::files::DamagedFile kept = platform::files::KeepDamagedCopy(file, bytes);
    // Recorded before the box opens: a message box runs its own message loop, and a read triggered
    // from it must already find the entry.
    m_Said.emplace(told, kept);
    Show(owner, Message(file, text, more) + "\n\n" + WhereKept(kept));
    return kept;
}

void DamagedFileNotices::Say(HWND owner, const platform::files::DamagedFile& kept, const DamagedFileText& text)
{
    // A read error takes precedence: the caller's text is then dropped, and the box appears once
    // per file. The other branch shows its box on every call.
    if (!kept.readError.empty())
        SayUnreadable(owner, kept.file, kept.readError);
    else
        Show(owner, Message(kept.file, text, {}) + "\n\n" + WhereKept(kept));
}

std::string DamagedFileNotices::WhereKept(const platform::files::DamagedFile& kept) const
{
    const std::string copy = kept.copy.string();
    // An empty copy path means that no copy exists, and copyError then supplies the reason.
    return kept.copy.empty() ? Message(kept.file, kNotKeptText, {{"reason", kept.copyError}})
                             : Message(kept.file, kKeptText, {{"copy", copy}});
}

void DamagedFileNotices::SayUnreadable(HWND owner, const std::filesystem::path& file, const std::string& reason)
{
    // The insertion is both test and record; a second call for the file shows nothing, even with a
    // different reason.
    if (!m_SaidUnreadable.insert(file).second)
        return;
    Show(owner, Message(file, kUnreadableText, {{"reason", reason}}));
}
