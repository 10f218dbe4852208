// The common open and save dialogs and the folder browser. Paths are native (UTF-8); tests
// answer them through UiTesting.h.
#pragma once

#include "platform/ui/Window.h"

#include <string>

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// The parts of the dialog's settings the program sets before DoModal.
struct OPENFILENAME {
    DWORD Flags = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
};

class CFileDialog {
public:
    // `filter` in the class library's form: "List Files (*.lst)|*.lst|All Files (*.*)|*.*||".
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr, CWnd* parent = nullptr);
    // IDOK with a chosen path, IDCANCEL otherwise.
    INT_PTR DoModal();
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string GetFileTitle() const;

    OPENFILENAME m_ofn;

private:
    bool open_;
    std::string defaultExtension_;
    std::string fileName_;
    std::string filter_;
    CWnd* parent_;
    std::string path_;
};

namespace platform::ui {

// The folder browser: true and the chosen folder in `path` when the user picked one.
bool BrowseForFolder(HWND owner, const std::string& title, std::string& path);

}  // namespace platform::ui
