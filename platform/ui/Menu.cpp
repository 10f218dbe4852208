// Menus over QMenu and QMenuBar, with scripted answers for tests.
#include "platform/ui/Menu.h"

#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowSystem_p.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <deque>
#include <map>
#include <mutex>
#include <set>

using namespace platform::ui::detail;

// Keeps each menu as a tree of item lists, with an HMENU being the pointer to its node, and builds
// Qt menus from that tree when one has to be displayed. CMenu methods edit the tree: they find an
// item through Locate and build new ones with MakeItem, which also counts the parents of a
// submenu. RebuildMenuBar and TrackPopupMenu then read the tree, the first posting WM_COMMAND from
// Qt actions, the second returning or posting the choice itself. One mutex guards the set of live
// handles, the wrapper map and the test script, but not the items of a menu, and it is not
// recursive, so helpers that take it must be called without it held.
struct MenuTag {
    struct Item {
        // Stays 0 for separators and popups, which is why searches by command test for those kinds
        // before comparing ids.
        UINT id = 0;
        std::string text;
        UINT flags = 0;
        HMENU sub = nullptr;
    };
    bool popup = false;
    int attached = 0;  // > 0 while a parent menu owns it
    std::vector<Item> items;
};

namespace {

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;
constexpr UINT kNotFound = UINT(-1);

std::mutex& MenuLock()
{
    static std::mutex lock;
    return lock;
}

std::set<HMENU>& LiveMenus()
{
    // Allocated once and not deleted, so the set still exists when CMenu objects with static
    // lifetime are destroyed at exit.
    static auto* menus = new std::set<HMENU>;
    return *menus;
}

// Holds at most one CMenu per handle for FromHandle, so repeated lookups give the same pointer.
// The map owns these objects and FreeMenu drops them with their menu; callers must not delete
// them.
std::map<HMENU, std::unique_ptr<CMenu>>& Wrappers()
{
    static auto* wrappers = new std::map<HMENU, std::unique_ptr<CMenu>>;
    return *wrappers;
}

struct Script {
    std::deque<UINT> answers;
    std::vector<platform::ui::testing::ShownMenu> log;
};

Script& MenuScript()
{
    static auto* script = new Script;
    return *script;
}

// Looks the pointer up without dereferencing it, so a handle kept after its menu was freed can be
// tested here first. Null counts as not live.
bool Live(HMENU menu)
{
    std::scoped_lock lock(MenuLock());
    return menu && LiveMenus().count(menu) > 0;
}

HMENU NewMenu(bool popup)
{
    auto* menu = new MenuTag;
    menu->popup = popup;
    std::scoped_lock lock(MenuLock());
    LiveMenus().insert(menu);
    return menu;
}

void FreeMenu(HMENU menu)
{
    if (!menu)
        return;
    // Submenus go first, while the item list still exists and before the mutex is taken, since
    // each nested call locks it for itself.
    for (auto& item : menu->items)
        if (item.sub)
            FreeMenu(item.sub);
    // Declared outside the locked block so that the CMenu is destroyed after the mutex is
    // released.
    std::unique_ptr<CMenu> wrapper;
    {
        std::scoped_lock lock(MenuLock());
        LiveMenus().erase(menu);
        if (auto it = Wrappers().find(menu); it != Wrappers().end()) {
            wrapper = std::move(it->second);
            Wrappers().erase(it);
        }
    }
    // With a null handle the CMenu destructor returns at once instead of trying to free this menu
    // a second time.
    if (wrapper)
        wrapper->m_hMenu = nullptr;
    delete menu;
}

// Finds an item by position or, searching submenus, by command.
std::pair<HMENU, int> Locate(HMENU menu, UINT item, UINT flags)
{
    if (!menu)
        return {nullptr, -1};
    // A position refers to this menu alone, without descending. UINT(-1) is larger than any index
    // and so gives the not-found pair.
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? std::pair{menu, int(item)} : std::pair{nullptr, -1};
    // Depth first, first match wins: with items 10, popup {20, 21}, 20, a search for 20 returns
    // the popup's menu and index 0, not index 2 of the outer one. Callers must therefore edit the
    // returned menu, not the one they searched.
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const auto& it = menu->items[i];
        if (!it.sub && !(it.flags & MF_SEPARATOR) && it.id == item)
            return {menu, int(i)};
        if (it.sub) {
            auto found = Locate(it.sub, item, flags);
            if (found.first)
                return found;
        }
    }
    return {nullptr, -1};
}

MenuTag::Item MakeItem(UINT flags, UINT_PTR idOrPopup, const char* text)
{
    MenuTag::Item item;
    // Lookup bits such as MF_BYPOSITION arrive in the same argument and are dropped here, so they
    // don't end up in the stored state.
    item.flags = flags & (kStateBits | MF_SEPARATOR | MF_POPUP | MF_DEFAULT);
    item.text = text ? text : "";
    if (flags & MF_POPUP) {
        item.sub = reinterpret_cast<HMENU>(idOrPopup);
        // From here the parent is responsible for freeing the submenu; RemoveMenu undoes this
        // count when it hands the submenu back.
        if (item.sub)
            ++item.sub->attached;
    } else if (!(flags & MF_SEPARATOR)) {
        item.id = UINT(idOrPopup);
    }
    return item;
}

void Populate(QMenu* target, HMENU menu, HWND commandWindow)
{
    // The menu bar keeps raw handles in its aboutToShow handlers, and such a menu may have been
    // freed by the time it opens. The Qt menu is then left empty.
    if (!Live(menu))
        return;
    for (const auto& item : menu->items) {
        const QString text = QString::fromStdString(item.text);
        const bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
        if (item.flags & MF_SEPARATOR) {
            target->addSeparator();
        } else if (item.sub) {
            QMenu* sub = target->addMenu(text);
            sub->menuAction()->setEnabled(enabled);
            Populate(sub, item.sub, commandWindow);
        } else {
            QAction* action = target->addAction(text);
            action->setEnabled(enabled);
            action->setCheckable(item.flags & MF_CHECKED);
            action->setChecked(item.flags & MF_CHECKED);
            action->setData(item.id);
            // A null window leaves the actions unconnected, for a caller that reads the chosen
            // action itself.
            if (commandWindow) {
                const UINT id = item.id;
                // The id is captured by value because the item list may change or be freed while
                // the action still exists. Using the action as context ends the connection along
                // with it.
                QObject::connect(action, &QAction::triggered, action, [commandWindow, id] {
                    platform::ui::PostMessage(commandWindow, WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
                });
            }
        }
    }
}

// Lists a popup's entry directly before its contents, with no depth recorded: A, popup {B}, C
// becomes A, popup, B, C.
void Flatten(HMENU menu, std::vector<platform::ui::testing::ShownMenuItem>& out)
{
    for (const auto& item : menu->items) {
        platform::ui::testing::ShownMenuItem shown;
        shown.id = item.id;
        shown.text = item.text;
        shown.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
        shown.checked = item.flags & MF_CHECKED;
        shown.separator = item.flags & MF_SEPARATOR;
        shown.popup = item.sub != nullptr;
        out.push_back(shown);
        if (item.sub)
            Flatten(item.sub, out);
    }
}

// True when `id` is an enabled command reachable through enabled popups.
bool Choosable(HMENU menu, UINT id)
{
    for (const auto& item : menu->items) {
        // Skipping a disabled popup also rules out everything beneath it, while a disabled
        // duplicate of the command does not stop the search for an enabled one.
        if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))
            continue;
        if (item.sub ? Choosable(item.sub, id) : item.id == id)
            return true;
    }
    return false;
}

}  // namespace

namespace platform::ui::detail {

void RebuildMenuBar(WindowRecord& record)
{
    auto* frame = static_cast<FrameWidget*>(record.frame.data());
    if (!frame)
        return;
    // The handle is tested as well as the CMenu, because the menu can have been freed through its
    // parent or another CMenu while this one still holds the pointer.
    if (!record.menu || !Live(record.menu->m_hMenu)) {
        frame->SetMenuBar(nullptr);
    } else {
        const HWND hwnd = ToHwnd(record);
        auto* bar = new QMenuBar;
        for (const auto& item : record.menu->m_hMenu->items) {
            if (item.flags & MF_SEPARATOR)
                continue;
            const QString text = QString::fromStdString(item.text);
            const bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
            if (item.sub) {
                QMenu* menu = bar->addMenu(text);
                menu->menuAction()->setEnabled(enabled);
                const HMENU sub = item.sub;
                Populate(menu, sub, hwnd);
                // Refilling on each opening makes later changes to the popup's items, checks and
                // enabled states appear without a rebuild. The clear must come first or the
                // entries would double. Changes to the top-level items themselves need another
                // RebuildMenuBar.
                QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, sub, hwnd] {
                    menu->clear();
                    Populate(menu, sub, hwnd);
                });
            } else {
                QAction* action = bar->addAction(text);
                action->setEnabled(enabled);
                action->setData(item.id);
                const UINT id = item.id;
                QObject::connect(action, &QAction::triggered, action,
                                 [hwnd, id] { platform::ui::PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0); });
            }
        }
        frame->SetMenuBar(bar);
    }
    frame->LayoutChildren();
    SyncGeometry(record);
}

void ResetMenuScripts()
{
    std::scoped_lock lock(MenuLock());
    // Drops both the unused answers and the log, so one test's menus don't leak into the next.
    MenuScript() = Script{};
}

}  // namespace platform::ui::detail

CMenu::~CMenu()
{
    // The liveness test covers a submenu whose parent was destroyed first: the parent freed it,
    // and this object still holds the old pointer.
    if (!m_hMenu || !owned_ || !Live(m_hMenu))
        return;
    if (m_hMenu->attached > 0)
        return;  // its parent menu frees it
    DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    // Done before locking, since Live takes the same mutex and would deadlock inside the lock
    // below.
    if (!Live(menu))
        return nullptr;
    std::scoped_lock lock(MenuLock());
    auto& wrappers = Wrappers();
    auto it = wrappers.find(menu);
    if (it == wrappers.end()) {
        auto wrapper = std::make_unique<CMenu>();
        wrapper->m_hMenu = menu;
        it = wrappers.emplace(menu, std::move(wrapper)).first;
    }
    return it->second.get();
}

BOOL CMenu::CreateMenu()
{
    // An object already holding a menu refuses a new one, which would otherwise overwrite the
    // handle and lose the old menu.
    if (m_hMenu)
        return FALSE;
    m_hMenu = NewMenu(false);
    owned_ = true;
    return TRUE;
}

BOOL CMenu::CreatePopupMenu()
{
    if (m_hMenu)
        return FALSE;
    m_hMenu = NewMenu(true);
    owned_ = true;
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    if (!Live(m_hMenu))
        return FALSE;
    FreeMenu(m_hMenu);
    m_hMenu = nullptr;
    owned_ = false;
    return TRUE;
}

BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu || !Live(menu))
        return FALSE;
    m_hMenu = menu;
    // Ownership moves to this object, so its destructor frees the menu unless Detach is called or
    // a parent menu has it.
    owned_ = true;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    owned_ = false;
    return menu;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const char* text)
{
    if (!Live(m_hMenu))
        return FALSE;
    m_hMenu->items.push_back(MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, const char* text)
{
    if (!Live(m_hMenu))
        return FALSE;
    auto [menu, index] = Locate(m_hMenu, position, flags);
    if (!menu) {
        // Past the end (or an unknown command): appended, as the system does with -1.
        m_hMenu->items.push_back(MakeItem(flags, idOrPopup, text));
        return TRUE;
    }
    // When looked up by command the match may lie in a submenu, and the new item goes there, just
    // before it: if the command is at index 1, the new item takes 1 and the command moves to 2.
    menu->items.insert(menu->items.begin() + index, MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup, const char* text)
{
    auto [menu, index] = Locate(m_hMenu, position, flags);
    if (!menu)
        return FALSE;
    auto& item = menu->items[size_t(index)];
    // A popup turned into a plain item or separator takes its whole submenu with it. This has to
    // happen before the assignment below overwrites the pointer.
    if (item.sub && !(flags & MF_POPUP)) {
        --item.sub->attached;
        FreeMenu(item.sub);
    }
    item = MakeItem(flags, idOrPopup, text);
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags)
{
    auto [menu, index] = Locate(m_hMenu, position, flags);
    if (!menu)
        return FALSE;
    // Read before the erase, which destroys the item holding the pointer.
    HMENU sub = menu->items[size_t(index)].sub;
    menu->items.erase(menu->items.begin() + index);
    if (sub)
        FreeMenu(sub);
    return TRUE;
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags)
{
    auto [menu, index] = Locate(m_hMenu, position, flags);
    if (!menu)
        return FALSE;
    // The submenu is released but not freed: its handle stays live, and at a count of 0 an owning
    // CMenu may destroy it again.
    if (HMENU sub = menu->items[size_t(index)].sub)
        --sub->attached;
    menu->items.erase(menu->items.begin() + index);
    return TRUE;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable)
{
    // The one argument carries both the lookup mode and the new state. Passing only MF_BYPOSITION
    // on an item that is grayed and checked returns MF_GRAYED, clears it and leaves the check
    // mark.
    auto [menu, index] = Locate(m_hMenu, item, enable);
    if (!menu)
        return kNotFound;
    auto& it = menu->items[size_t(index)];
    const UINT previous = it.flags & (MF_GRAYED | MF_DISABLED);
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check)
{
    auto [menu, index] = Locate(m_hMenu, item, check);
    if (!menu)
        return kNotFound;
    auto& it = menu->items[size_t(index)];
    const UINT previous = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    auto [menu, index] = Locate(m_hMenu, item, flags);
    if (!menu)
        return kNotFound;
    const auto& it = menu->items[size_t(index)];
    // The popup bit follows the actual submenu pointer rather than the flags given at creation.
    return (it.flags & (kStateBits | MF_SEPARATOR)) | (it.sub ? MF_POPUP : 0);
}

int CMenu::GetMenuItemCount() const
{
    return Live(m_hMenu) ? int(m_hMenu->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int position) const
{
    if (!Live(m_hMenu) || position < 0 || position >= int(m_hMenu->items.size()))
        return kNotFound;
    const auto& it = m_hMenu->items[size_t(position)];
    return it.sub ? kNotFound : it.id;
}

CMenu* CMenu::GetSubMenu(int position) const
{
    if (!Live(m_hMenu) || position < 0 || position >= int(m_hMenu->items.size()))
        return nullptr;
    // An item without a submenu passes null, for which FromHandle returns null.
    return FromHandle(m_hMenu->items[size_t(position)].sub);
}

int CMenu::GetMenuString(UINT item, std::string& text, UINT flags) const
{
    auto [menu, index] = Locate(m_hMenu, item, flags);
    if (!menu) {
        text.clear();
        return 0;
    }
    text = menu->items[size_t(index)].text;
    // A result of 0 can mean either an item with empty text or no item at all.
    return int(text.size());
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*)
{
    if (!Live(m_hMenu) || !platform::ui::IsUiThread())
        return FALSE;
    UINT chosen = 0;
    platform::ui::testing::ShownMenu shown;
    Flatten(m_hMenu, shown.items);
    shown.at = POINT{x, y};
    if (platform::ui::testing::GetMode() == platform::ui::testing::Mode::Scripted) {
        std::scoped_lock lock(MenuLock());
        if (!MenuScript().answers.empty()) {
            // An answer is used up by the menu shown even if it can't be chosen there: with 5 and
            // 7 queued, a first menu lacking 5 counts as dismissed and the second gets 7. An empty
            // queue also counts as dismissed.
            const UINT wanted = MenuScript().answers.front();
            MenuScript().answers.pop_front();
            if (Choosable(m_hMenu, wanted))
                chosen = wanted;
        }
    } else {
        QMenu menu;
        // No command window is passed, because the choice is returned or posted below; connected
        // actions would post it as well, even under TPM_RETURNCMD.
        Populate(&menu, m_hMenu, nullptr);
        if (QAction* action = menu.exec(QPoint(x, y)))
            chosen = action->data().toUInt();
    }
    shown.chosen = chosen;
    {
        std::scoped_lock lock(MenuLock());
        // Logged before the result is delivered and in both modes, with 0 as the choice when
        // nothing was picked.
        MenuScript().log.push_back(shown);
    }
    if (flags & TPM_RETURNCMD)
        return BOOL(chosen);
    if (chosen && owner)
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(WORD(chosen), 0), 0);
    return chosen != 0;
}

namespace platform::ui::testing {

void QueueMenuAnswer(UINT command)
{
    std::scoped_lock lock(MenuLock());
    MenuScript().answers.push_back(command);
}

std::vector<ShownMenu> ShownMenus()
{
    std::scoped_lock lock(MenuLock());
    // Returns a copy made under the lock, so the caller's list doesn't change as more menus are
    // shown.
    return MenuScript().log;
}

}  // namespace platform::ui::testing
