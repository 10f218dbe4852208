// Saying that a file of the user's could not be read whole, and keeping it.
//
// A reader that finds a damaged file (a channel list, the schedule file, the station list, the
// settings, the recording profiles...) uses what it could read and, before anything is written
// over the file, keeps the file as it was beside it as "<name>.damaged". The user is told in a
// box that names the file and the copy. Texts are panel texts, looked up through the caller's
// own lookup; "{file}" in them stands for the file's full path. UI thread.
#pragma once

#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// The PANEL_STRING text of a key, or the built-in text.
using PanelTextLookup = std::function<std::string(std::string_view key, std::string_view builtIn)>;

// The panel text of a damaged file's box: what was wrong and what the program does now.
struct DamagedFileText {
    const char* key;
    const char* builtIn;
};

class DamagedFileNotices {
public:
    explicit DamagedFileNotices(PanelTextLookup lookup);

    // Keeps `bytes` (the file as it was read) as "<file>.damaged" and shows the box owned by
    // `owner`: the text, then where the copy is (or why none could be made). A file read again
    // with the same bytes has been told already: nothing is kept or shown again. `more` fills
    // further places of the text.
    platform::files::DamagedFile KeepAndSay(HWND owner, const std::filesystem::path& file,
                                            std::span<const std::uint8_t> bytes, const DamagedFileText& text,
                                            std::initializer_list<platform::text::Placeholder> more = {});
    // The box for a copy kept by another layer (the registry keeps its own).
    void Say(HWND owner, const platform::files::DamagedFile& kept, const DamagedFileText& text);
    // The box for a file that is there but cannot be read at all (once for each file): nothing of
    // it can be kept, and the reader must not write over it.
    void SayUnreadable(HWND owner, const std::filesystem::path& file, const std::string& reason);

private:
    std::string Message(const std::filesystem::path& file, const DamagedFileText& text,
                        std::initializer_list<platform::text::Placeholder> more) const;
    // Where the copy of a damaged file is, or why there is none.
    std::string WhereKept(const platform::files::DamagedFile& kept) const;
    void Show(HWND owner, const std::string& message) const;

    PanelTextLookup m_Lookup;
    // Damaged files told about, by a digest of the bytes they had, with what was kept of them.
    std::map<std::pair<std::filesystem::path, std::size_t>, platform::files::DamagedFile> m_Said;
    std::set<std::filesystem::path> m_SaidUnreadable;
};
