// CDisplayPage: the first page of the video property sheet. Colour sliders that act on the
// analog picture at once through VVideoSet, and the capture output size and data format that
// the owner applies when the page reports Apply (WM_TV_APPLY_PAGE, wParam 0). Its dialog
// initialisation also finds Skovera's panel-text file.
//
// The owner sets m_nDataFormat, m_nOutputSize, m_bUsbBox and m_bPal before the sheet is
// shown; it reads m_nDataFormat, m_nOutputSize and m_strDataFormat while it handles
// WM_TV_APPLY_PAGE, and m_bChanged after the sheet has closed. UI thread.
#pragma once

#include "platform/ui/PropertySheet.h"
#include "propsheet/VVideoSet.h"

#include <string>

class CDisplayPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 4009;

    CDisplayPage();
    ~CDisplayPage() override;

    // Borrows both pointers for the page's lifetime (either may be null).
    void SetParent(VVideoSet* videoSet, CWnd* parent);
    using CWnd::SetParent;

    BOOL OnInitDialog() override;
    // Sends WM_TV_APPLY_PAGE (0, this) to the parent when the page changed since the last
    // Apply, then clears the changed flag.
    BOOL OnApply() override;
    void OnHScroll(UINT code, UINT position, CWnd* bar) override;
    void OnSelchangeComboOutputSize();
    void OnSelchangeComboDataFormat();
    void OnButtonDefault();

    // Fill the output-size list, the data-format list and the colour sliders.
    void InitOutputSize();
    void InitDataFormat();
    void InitColorParam();

    int m_nDataFormat = 0;          // selected entry of the data-format list
    int m_nOutputSize = 0;          // selected entry of the output-size list
    std::string m_strDataFormat;    // name of the selected data format
    int m_bChanged = 0;             // changed since the last Apply
    int m_bUsbBox = 0;              // USB TV box: no 640-wide half-height size
    int m_bPal = 0;                 // the current standard has 576 lines

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void MarkChanged();

    VVideoSet* m_pVideoSet = nullptr;
    CWnd* m_pParentWnd = nullptr;
    int m_nDefault[kColorPropertyCount] = {};     // default of each colour property
    int m_nSliderPos[kColorPropertyCount] = {};   // slider positions
    int m_nValue[kColorPropertyCount] = {};       // value edits
};
