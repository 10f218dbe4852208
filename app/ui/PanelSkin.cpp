/*
 * Loads skin bitmaps on demand and serves them through memory DCs, with a process-wide table that
 * remembers which files failed and in what condition. The queries on a file all go through Open,
 * which fills that file's slot once per PanelSkin, whether loading succeeds or not. The table
 * outlives the PanelSkin objects, so a new object neither names an unchanged problem again nor
 * rereads a file known to be unreadable. The table is guarded by a mutex; an object's own slots
 * have no lock.
 */
#include "app/ui/PanelSkin.h"

#include "platform/core/Debug.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// What was last reported for a file, so that a paint every 100 ms does not repeat it.
struct Report {
    // Stays at its default, like the size, for a missing file, so two reports of the same absence
    // compare equal.
    fs::file_time_type time{};
    std::uintmax_t size = 0;
    bool exists = false;
    std::string problem;
    bool operator==(const Report&) const = default;
};

std::mutex g_reportLock;
std::map<fs::path, Report>& Reports()
{
    static std::map<fs::path, Report> reports;
    return reports;
}

Report Now(const fs::path& path, const std::string& problem)
{
    // The error_code overloads keep a file that vanishes between these calls from throwing out of
    // a paint.
    std::error_code ec;
    Report now;
    now.exists = fs::exists(path, ec);
    if (now.exists) {
        now.time = fs::last_write_time(path, ec);
        now.size = fs::file_size(path, ec);
    }
    now.problem = problem;
    return now;
}

// Whether `path` is, unchanged, a file that could not be read last time (it is not read again).
bool KnownUnreadable(const fs::path& path)
{
    // Passing the stored problem back into Now leaves only existence, time and size to differ. The
    // text compared last must match the one Open reports; a file that was merely too small does
    // not match and is loaded again by the next PanelSkin.
    std::scoped_lock lock(g_reportLock);
    const auto it = Reports().find(path);
    return it != Reports().end() && it->second == Now(path, it->second.problem) &&
           it->second.problem == "cannot be read as a bitmap";
}

void ReportOnce(const fs::path& path, const std::string& problem)
{
    const Report now = Now(path, problem);
    {
        std::scoped_lock lock(g_reportLock);
        // A first report is inserted and printed. A later one is dropped when equal, otherwise it
        // replaces the stored one and is printed, so a file going from missing to too small is
        // named twice.
        auto [it, inserted] = Reports().try_emplace(path, now);
        if (!inserted) {
            if (it->second == now)
                return;
            it->second = now;
        }
    }
    platform::OutputDebugString("Panel skin: " + path.string() + " " + problem + "; plain buttons are drawn instead");
}

}  // namespace

void ResetSkinReports()
{
    std::scoped_lock lock(g_reportLock);
    Reports().clear();
}

struct PanelSkin::Entry {
    bool ok = false;
    CBitmap bitmap;
    CDC dc;
    CBitmap* old = nullptr;
    CSize size;
};

PanelSkin::PanelSkin(fs::path folder) : folder_(std::move(folder)) {}

PanelSkin::~PanelSkin()
{
    // Puts each DC's original bitmap back, so the skin bitmap is no longer selected when its owner
    // deletes it.
    for (auto& e : entries_)
        if (e && e->ok && e->old)
            e->dc.SelectObject(e->old);
}

// Never returns null: a file that cannot be used yields an entry whose ok is false. The entry
// belongs to this object, so pointers obtained through it end with the PanelSkin.
PanelSkin::Entry* PanelSkin::Open(panel::SkinFile file)
{
    const auto index = std::size_t(file);
    if (entries_[index])
        return entries_[index].get();
    auto entry = std::make_unique<Entry>();
    const fs::path path = folder_ / panel::kSkinFileNames[index];
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        ReportOnce(path, "is missing");
    } else if (KnownUnreadable(path)) {
        // Named already; reading it again would only fail again.
    } else if (HANDLE h = platform::ui::LoadImage(nullptr, path.string().c_str(), IMAGE_BITMAP, 0, 0,
                                                  LR_LOADFROMFILE | LR_CREATEDIBSECTION)) {
        // The entry owns the handle from here on, so a bitmap rejected below for its size is still
        // freed with it.
        entry->bitmap.Attach(static_cast<HBITMAP>(h));
        entry->size = entry->bitmap.GetSize();
        const int minWidth = panel::kMinSkinWidth[index];
        const int minHeight = panel::kMinSkinHeight[index];
        if (entry->size.cx < minWidth || entry->size.cy < minHeight) {
            ReportOnce(path, "is " + std::to_string(entry->size.cx) + "x" + std::to_string(entry->size.cy) +
                                 ", smaller than the " + std::to_string(minWidth) + "x" + std::to_string(minHeight) +
                                 " the panel needs");
        } else if (entry->dc.CreateCompatibleDC(nullptr)) {
            entry->old = entry->dc.SelectObject(&entry->bitmap);
            entry->ok = true;
        }
    } else {
        ReportOnce(path, "cannot be read as a bitmap");
    }
    // Failures are stored too, which keeps the answer for a file the same throughout one paint.
    entries_[index] = std::move(entry);
    return entries_[index].get();
}

bool PanelSkin::Has(panel::SkinFile file)
{
    return Open(file)->ok;
}

CDC* PanelSkin::Dc(panel::SkinFile file)
{
    Entry* e = Open(file);
    return e->ok ? &e->dc : nullptr;
}

CSize PanelSkin::Size(panel::SkinFile file)
{
    Entry* e = Open(file);
    return e->ok ? e->size : CSize(0, 0);
}

bool PanelSkin::Covers(panel::SkinFile file, const panel::Box& box)
{
    Entry* e = Open(file);
    // The far edges may touch the bitmap's: at a width of 100, a right() of 100 passes and 101
    // does not.
    return e->ok && box.x >= 0 && box.y >= 0 && box.right() <= e->size.cx && box.bottom() <= e->size.cy;
}
