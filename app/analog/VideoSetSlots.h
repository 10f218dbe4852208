// Stand-ins for the settings sheet's VVideoSet interface and quality profile until the sheet's
// library declares them.
#pragma once

#include "platform/com/Com.h"
#include "tuner/TunerTypes.h"

// Gives settings code two types to compile against: a purely abstract interface and a plain record
// of integers. Calls on the interface return an HRESULT and hand their results back through
// pointer arguments, so a caller has to test the code before it reads them. The class has no
// reference counting, and its destructor is protected: code holding only this interface cannot
// delete the object, whose lifetime stays with the implementing class.
class AnalogVideoSet {
public:
    virtual HRESULT GetColorRange(long property, long* min, long* max, long* step, long* defaultValue, long* flags) = 0;
    virtual HRESULT SetColor(long property, long value, long flags) = 0;
    virtual HRESULT GetColor(long property, long* value, long* flags) = 0;
    virtual HRESULT GetNumberOfcapabilitied(int* count, int* size) = 0;
    virtual HRESULT GetVideoType(int index, BSTR* name) = 0;
    virtual HRESULT GetCompressName(int index, BSTR* name, int* hasPropertyPage) = 0;
    virtual HRESULT GetCompressCount(long* count) = 0;
    virtual HRESULT SetCompressorConfig(HWND owner, const char* name) = 0;
    virtual HRESULT GetCountryName(BSTR* name, int index) = 0;
    virtual HRESULT GetNoOfCountry(long* count) = 0;
    virtual HRESULT ChannelMinMax(long* min, long* max) = 0;
    virtual HRESULT get_CountryCode(long* code) = 0;
    virtual HRESULT put_CountryCode(long code) = 0;
    virtual HRESULT get_Mode(long* mode) = 0;
    virtual HRESULT put_Mode(long mode) = 0;
    virtual HRESULT get_InputType(long* type) = 0;
    virtual HRESULT put_InputType(long type) = 0;
    virtual HRESULT get_Channel(long* channel) = 0;
    virtual HRESULT put_Channel(long channel) = 0;
    virtual HRESULT SetVideoStandard(TVStandard standard) = 0;
    virtual HRESULT GetTVStandard(long* standard) = 0;

protected:
    virtual ~AnalogVideoSet() = default;
};

// A default-constructed profile is all zeros, sizes and rates included, so a user of it must fill
// in the fields it needs first.
struct AnalogQualityProfile {
    int m_nMpegType = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nFrameRate = 0;
    int m_nBitRate = 0;
    int m_nVideoFormat = 0;
    int m_nInvert = 0;
    int m_nDeinterlace = 0;
    int m_nEncodeLevel = 0;
    int m_nOffLine = 0;
    int m_nSampleRate = 0;
    int m_nChannel = 0;
    int m_nAudioBitRate = 0;
};
