// CVideoSheet: the property sheet in which the profile manager edits one recording profile,
// with the pages General (name, MPEG-1 or MPEG-2), System (bitstream mode), Video (format,
// size, bit rate and the advanced settings) and Audio (sample rate, channels, bit rate).
//
// Each page keeps its values in public members: FillFrom gives them a profile's values, and
// TakeInto copies them into a profile after the sheet closed with OK. A page's values are read
// from its controls when the page is left (the active page's when OK is pressed); a page never
// shown keeps the values it was given. UI thread, modal.
#pragma once

#include "platform/ui/PropertySheet.h"
#include "propsheet/QualityProfile.h"

#include <string>

class CVideoSheet;

class CGeneralPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 4002;
    CGeneralPage();
    ~CGeneralPage() override;
    BOOL OnInitDialog() override;
    void OnRadioMpeg1();
    void OnRadioMpeg2();

    CVideoSheet* m_pSheet = nullptr;
    int m_nMode = 0;          // 0 MPEG-1, 1 MPEG-2
    std::string m_strName;
    int m_bReadOnly = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CSystemPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 4003;
    CSystemPage();
    ~CSystemPage() override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    CVideoSheet* m_pSheet = nullptr;
    int m_nMpegType = 0;      // 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD
    int m_bReadOnly = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void EnableModes();
};

class CVideoPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 4004;
    CVideoPage();
    ~CVideoPage() override;
    BOOL OnInitDialog() override;
    void OnSelchangeComboVideoFormat();
    void OnButtonAdvanced();

    // The size index of a width and height: 320 gives 0, 352 gives 1, 640 gives 2 for a height
    // of 240 or 288 and 3 otherwise, 720 gives 4, any other width 0.
    static int SizeIndexOf(int width, int height);
    // Width and height of a size index (0 to 4) for a video format (0 NTSC, 1 PAL).
    static void SizeOfIndex(int index, int videoFormat, int& width, int& height);

    int m_nVideoFormat = 0;   // 0 NTSC, 1 PAL
    int m_nSizeIndex = 1;
    int m_nWidth = 320;
    int m_nHeight = 240;
    int m_nBitRate = 4000000;
    int m_nEncodeLevel = 6;
    int m_nFrameRate = 4;
    int m_nInvert = 0;
    int m_nDeinterlace = 0;
    int m_nOffLine = 0;
    int m_bProfileGiven = 0;  // the values came from a profile
    int m_bAdvancedGiven = 0; // the advanced dialog was closed with OK
    int m_bReadOnly = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void FillSizes();
};

class CAudioPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 4005;
    CAudioPage();
    ~CAudioPage() override;
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;

    // Audio bit rates by list index; an index outside the list counts as 224000.
    static int BitRateOfIndex(int index);
    // Gives the page a profile's three values; values the lists do not hold keep the index.
    void SetValues(int sampleRate, int channel, int bitRate);

    int m_nSampleRateIndex = 0;
    int m_nSampleRate = 44100;
    int m_nChannelIndex = 0;
    int m_nChannel = 1;
    int m_nBitRateIndex = 6;
    int m_nAudioBitRate = 224000;
    int m_bReadOnly = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CVideoSheet : public CPropertySheet {
public:
    explicit CVideoSheet(CWnd* parent);
    ~CVideoSheet() override;

    // Every page's values from `profile`.
    void FillFrom(const CQualityProfile& profile);
    // The pages' values into `profile`: NAME, MPEG_TYPE, the video and the audio numbers.
    void TakeInto(CQualityProfile& profile) const;
    // Disables the editing controls of every page.
    void SetReadOnly(bool readOnly);

    CGeneralPage m_GeneralPage;
    CSystemPage m_SystemPage;
    CVideoPage m_VideoPage;
    CAudioPage m_AudioPage;

private:
    std::string m_strTitles[4];
};
