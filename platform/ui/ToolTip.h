// Tooltips by rectangle: each tool is a rectangle of a window (client coordinates) with a text,
// shown while the cursor rests there and the tooltip control is active. The control watches its
// tools' windows itself, so relaying messages (RelayEvent, TTM_RELAYEVENT) is accepted and not
// needed. Tools are also reachable as TTM_ADDTOOL / TTM_DELTOOL / TTM_ACTIVATE with TOOLINFO.
#pragma once

#include "platform/ui/Window.h"

#include <string>

class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    BOOL AddTool(CWnd* window, const char* text, const RECT* rect = nullptr, UINT_PTR toolId = 0);
    BOOL AddTool(const TOOLINFO* tool);
    void DelTool(CWnd* window, UINT_PTR toolId = 0);
    void Activate(BOOL activate);
    void RelayEvent(MSG* msg);
    int GetToolCount() const;
    void SetMaxTipWidth(int width);
    void SetDelayTime(UINT delayMs);
    void UpdateTipText(const char* text, CWnd* window, UINT_PTR toolId = 0);
    void Pop();
    // The text of the tool that covers `clientPoint` of `window` while the control is active;
    // empty when none does.
    std::string TextAt(HWND window, POINT clientPoint) const;
};
