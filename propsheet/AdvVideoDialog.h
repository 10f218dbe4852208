// CAdvVideoDialog: the advanced video settings of a recording profile (encoder level, frame
// rate, invert, deinterlace, off line), opened from the video sheet's Video page. UI thread,
// modal.
#pragma once

#include "platform/ui/Dialog.h"

class CAdvVideoDialog : public CDialog {
public:
    static constexpr UINT IDD = 4007;

    explicit CAdvVideoDialog(CWnd* parent = nullptr);
    ~CAdvVideoDialog() override;

    BOOL OnInitDialog() override;
    void OnSelchangeComboEncoderLevel();
    void OnSelchangeComboFrameRate();

    int m_nEncodeLevel = 5;   // index of the encoder-level list, 0 (fast) to 9 (best)
    int m_nFrameRate = 3;     // index of the frame-rate list: 23.97, 24.00, 25.00, 29.97, 30.00
    int m_nInvert = 0;
    int m_nDeinterlace = 0;
    int m_nOffLine = 0;
    int m_bReadOnly = 0;      // the lists and check boxes are disabled

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
