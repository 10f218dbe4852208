// Inside the controls of the window layer: helpers shared by Controls.cpp, ComboBox.cpp and
// RangeControls.cpp.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/WindowSystem_p.h"

#include <QString>

#include <string>

namespace platform::ui::controls {

QString Q(const char* s);
QString Q(const std::string& s);
std::string S(const QString& s);
HWND Hwnd(const platform::ui::detail::WindowRecord& r);
// Routes the widget's input and focus through the window's messages.
void Filter(QWidget* w);
BOOL CreateControl(CWnd* self, platform::ui::detail::WindowKind kind, const char* className, const char* text, DWORD style,
                   const RECT& rect, CWnd* parent, UINT id);

template <class T>
CWnd* Make()
{
    return new T;
}

}  // namespace platform::ui::controls
