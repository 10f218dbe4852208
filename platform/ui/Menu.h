// Menus: popup menus shown at a point (TrackPopupMenu), a window's menu bar, and the system menu.
//
// A menu is a list of items addressed by command id (MF_BYCOMMAND, searched through submenus)
// or by position (MF_BYPOSITION). Items may be greyed (MF_GRAYED), disabled, checked, separators,
// or popups that own a submenu. A submenu appended to a menu belongs to that menu from then on:
// destroying the CMenu that created it no longer frees it.
//
// Menu bar commands arrive as WM_COMMAND (posted); system-menu commands as WM_SYSCOMMAND.
// Changes to the menu bar's top items show after DrawMenuBar; submenus always show their
// current state when opened.
#pragma once

#include "platform/ui/Window.h"

#include <string>

struct MenuTag;
using HMENU = MenuTag*;

class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }
    static CMenu* FromHandle(HMENU menu);

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();

    // `idOrPopup` is a command id, or with MF_POPUP the HMENU of the submenu.
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
    // DeleteMenu also destroys a submenu; RemoveMenu hands it back to its creator.
    BOOL DeleteMenu(UINT position, UINT flags);
    BOOL RemoveMenu(UINT position, UINT flags);
    // Returns the previous state (MF_ENABLED/MF_GRAYED/MF_DISABLED, MF_CHECKED), or -1 when the item is missing.
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuItemCount() const;
    // The command id at a position; -1 for a popup, 0 for a separator.
    UINT GetMenuItemID(int position) const;
    CMenu* GetSubMenu(int position) const;
    int GetMenuString(UINT item, std::string& text, UINT flags) const;

    // Shows the menu at a screen point until the user picks an item or dismisses it. With
    // TPM_RETURNCMD returns the chosen command (0: none); otherwise posts WM_COMMAND to `owner`
    // and returns whether an item was chosen.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* unused = nullptr);

private:
    bool owned_ = false;
};
