// CTeletextPropertyPage ("Teletext Page"): the property page of the DVB teletext filter. It
// selects the page by its decimal number (100..899) and saves the page on show to a file,
// talking to the filter only through NXDVBTtx. UI thread only.
#pragma once

#include "filters/teletext/NXDVBTtx.h"
#include "platform/dshow/PropertyPage.h"

#include <optional>
#include <string_view>

inline constexpr UINT kTeletextPageTemplateId = 101;
inline constexpr UINT kTeletextPageTitleId = 1015;
inline constexpr int IDC_TELETEXT_PAGE_NUMBER = 1012;
inline constexpr int IDC_TELETEXT_SET = 1013;
inline constexpr int IDC_TELETEXT_FILE_NAME = 1014;
inline constexpr int IDC_TELETEXT_SAVE = 1015;
inline constexpr int IDC_TELETEXT_FILE_BUTTON = 1016;

// The page of a typed decimal page number, or nullopt for a text that is not a number from
// 100 to 899 (magazines 1 to 8).
std::optional<TeletextPageNumber> TeletextPageFromText(std::string_view text);

class CTeletextPropertyPage final : public CBasePropertyPage {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CTeletextPropertyPage();

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    TeletextPageNumber CurrentPage() const { return m_nCurrentPage; }

private:
    void SaveToFile();

    bool m_bActive = false;
    ComPtr<NXDVBTtx> m_pTeletext;
    TeletextPageNumber m_nCurrentPage = kDefaultTeletextPage;
};
