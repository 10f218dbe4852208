// The skin bitmaps of one paint: opened from the skin folder as the painter needs them, each
// selected into a memory DC of its own, and released with the object.
//
// A file that is missing, unreadable or smaller than the panel needs is not used: the painter
// draws plain buttons where it would have shown. Each such file is named once in the debug
// output (again only after it changes).
#pragma once

#include "app/ui/PanelGeometry.h"
#include "platform/ui/Gdi.h"

#include <array>
#include <filesystem>
#include <memory>

class PanelSkin {
public:
    explicit PanelSkin(std::filesystem::path folder);
    ~PanelSkin();
    PanelSkin(const PanelSkin&) = delete;
    PanelSkin& operator=(const PanelSkin&) = delete;

    // Opens `file` on first use; false when it cannot be used.
    bool Has(panel::SkinFile file);
    // The memory DC holding the bitmap (null when !Has).
    CDC* Dc(panel::SkinFile file);
    CSize Size(panel::SkinFile file);
    // Whether `box` of the file lies wholly inside its bitmap.
    bool Covers(panel::SkinFile file, const panel::Box& box);

    const std::filesystem::path& Folder() const { return folder_; }

private:
    struct Entry;
    Entry* Open(panel::SkinFile file);

    std::filesystem::path folder_;
    std::array<std::unique_ptr<Entry>, panel::kSkinFileCount> entries_;
};

// Forgets which skin problems were reported, so they are named again (tests).
void ResetSkinReports();
