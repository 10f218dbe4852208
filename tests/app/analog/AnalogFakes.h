// Stand-ins for the capture and tuner servers that the analog capture wrapper's tests hand to
// it in place of the real ones: each records the calls it takes, in order, as short texts
// ("SetVideoSize 480x576"), and answers as the case sets it up.
#pragma once

#include "capture/NXCapture.h"
#include "platform/com/ComServer.h"
#include "tuner/IKSDeviceTuner.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace analogtest {

// The list sits beside its own mutex, so that a fake can be called on a worker thread while the
// case reads the log on its own. The mutex also makes the class, and a fake that holds one,
// impossible to copy.
class CallLog {
public:
    void Add(std::string call);
    // Returned by value, so what a case holds is a snapshot: calls that arrive later do not change
    // it, and the case can walk it without a lock.
    std::vector<std::string> Calls() const;
    // The calls that start with `prefix`.
    std::vector<std::string> Matching(const std::string& prefix) const;
    // Lets a case drop the calls made during its set-up, so that the next look at the log shows
    // only what the step under test caused.
    void Clear();

private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

// The public fields are the case's controls and are meant to be set before the wrapper gets the
// object. The class has to override the whole interface, even the calls no case looks at, since
// one pure method left over would make it abstract and impossible to create.
class FakeCapture final : public com::ComObject<FakeCapture, ICapture> {
public:
    CallLog log;
    // The result fields start as S_OK, so a case sets just the one step that it wants to see fail.
    HRESULT startPreviewResult = S_OK;
    HRESULT startCaptureResult = S_OK;
    HRESULT runCaptureResult = S_OK;
    HRESULT getTvFormatResult = S_OK;
    LONG tvFormat = 0x10;
    LONG signalLocked = 1;
    // Empty at first, so a case about choosing a compressor has to add its names here; their order
    // gives the index.
    std::vector<std::string> compressors;

    // The four methods of IDispatch, from which the interface derives.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    // The strings are in-parameters: by the COM rules they stay the caller's, so a fake may read
    // them but must not free them.
    HRESULT StartPreview(BSTR device, HWND window, BSTR audio) override;
    HRESULT RunPreview() override;
    HRESULT StartCapture(BSTR device, BSTR compressor, BSTR audioCompressor, BSTR file) override;
    HRESULT RunCapture() override;
    HRESULT StopCapture() override;
    // An out string: by the COM rules the callee allocates it and the caller frees it, so the fake
    // must hand out a fresh BSTR per call and not one it keeps.
    HRESULT GetCompressName(INT index, BSTR* name, INT* hasPage) override;
    HRESULT GetCompressCount(LONG* count) override;
    HRESULT StopPreview() override;
    HRESULT SetVideoWinSize(LONG left, LONG top, LONG right, LONG bottom) override;
    HRESULT GetColorRange(LONG, LONG*, LONG*, LONG*, LONG*, LONG*, LONG) override;
    HRESULT SetColor(LONG property, LONG value, LONG flags, LONG preview) override;
    HRESULT GetColor(LONG, LONG*, LONG*, LONG) override;
    HRESULT GetVideoInputCount(LONG*) override;
    HRESULT GetVideoInputName(LONG, BSTR*) override;
    HRESULT SetVideoCurSource(LONG source) override;
    HRESULT GetVideoCurSource(LONG*) override;
    HRESULT GetNumberOfcapabilitied(INT*, INT*) override;
    HRESULT GetVideoType(INT, BSTR*) override;
    HRESULT SetVideoType(BSTR name) override;
    HRESULT SetVideoSize(LONG width, LONG height) override;
    HRESULT GetCurMediaType(INT*) override;
    HRESULT GetAudioFrequency(INT*) override;
    HRESULT PutAudioChannel(INT channels) override;
    HRESULT GetAudioChannel(INT*) override;
    HRESULT PutAudioFrequency(INT rate) override;
    HRESULT GetAudioBitrate(INT*) override;
    HRESULT PutAudioBitrate(INT rate) override;
    HRESULT GetMuxMaxvolumeSize(LONG*) override;
    HRESULT GetMuxTotalSize(LONGLONG*) override;
    HRESULT PutMuxMaxVolumeSize(LONG) override;
    HRESULT GetMuxFormat(INT*) override;
    HRESULT PutMultiplexFormat(INT format) override;
    HRESULT SetCompressorConfig(HWND, BSTR) override;
    HRESULT GetAudioPinCount(LONG*, BSTR) override;
    HRESULT GetAudioPinName(INT, BSTR*) override;
    HRESULT GetAudioDevCount(LONG*) override;
    HRESULT GetAudioDevice(INT, BSTR*) override;
    HRESULT SetSampleCallBack(VARIANT) override;
    HRESULT SnapShot(BSTR) override;
    HRESULT get_VolumeRange(LONG*, LONG*) override;
    HRESULT get_Balance(LONG*) override;
    HRESULT put_Balance(LONG) override;
    HRESULT get_Volume(LONG*) override;
    HRESULT put_Volume(LONG volume) override;
    HRESULT PipStop() override;
    HRESULT PipStart() override;
    HRESULT StartTimeShift(BSTR file) override;
    HRESULT StopTimeShift() override;
    HRESULT SetWindowForeground(LONG) override;
    HRESULT put_MessageDrain(HWND) override;
    HRESULT put_Owner(HWND) override;
    HRESULT PutVideoEncoderConfig(_mpegvideoencoder config) override;
    HRESULT GetVideoEncoderConfig(_mpegvideoencoder*) override;
    HRESULT IsSignalLocked(LONG* locked) override;
    HRESULT GetCurPos(LONGLONG*) override;
    HRESULT StartTimeShiftExt(BSTR, INT, INT, INT, INT, INT, INT) override;
    HRESULT GetSampleByte(LONGLONG*) override;
    HRESULT ResetSampleCounter() override;
    HRESULT SetAutoFileSwitch(LONGLONG size, HWND, UINT) override;
    HRESULT SetSizeNotify(HWND, UINT, LONGLONG) override;
    HRESULT DrawDCToVMR(HDC, RECT, _NormalizedRect) override;
    HRESULT ClearVMR() override;
    // A different call from SetTVFormat further down. A case that matches log texts has to name
    // the one it expects.
    HRESULT put_TVFormat(LONG format) override;
    HRESULT ToggleMute() override;
    HRESULT IsMute(LONG*) override;
    HRESULT SetTVFormat(LONG format) override;
    HRESULT GetTVFormat(LONG* format) override;

    // A whole struct and not a log text, so that a case can compare the encoder settings field by
    // field. It means something only after a config has been put.
    _mpegvideoencoder lastEncoderConfig;
};

// The fields are the tuner's state as well as the case's controls. They are independent of one
// another: changing the range or the standard here adjusts nothing else, so a case must set a
// consistent group itself.
class FakeTuner final : public com::ComObject<FakeTuner, IKSDeviceTuner> {
public:
    CallLog log;
    LONG countryRow = 82;
    // GetTVStandard and GetTVStandard2 are two calls with an out value each, hence two fields;
    // setting standard leaves standardCode at 4.
    LONG standard = TVSTD_B;
    LONG standardCode = 4;
    LONG inputType = 1;
    // 0 lies below firstChannel, so an untouched tuner can be told from one set to a channel
    // within 2 to 69.
    LONG channel = 0;
    LONG firstChannel = 2;
    LONG lastChannel = 69;
    // Apart from the limits themselves, so that the range query can fail while the two limits keep
    // usable values.
    HRESULT channelMinMaxResult = S_OK;
    // Must be one of supportedFormats if the case wants a consistent tuner: a case that sets
    // stereo here has to add it there as well.
    LONG audioFormat = FORMAT_MONO;
    // The table frequency of each channel; a channel not here fails its lookup.
    std::map<ULONG, ULONG> frequencies;
    // The formats IsSupportAudioFormat reports.
    std::vector<LONG> supportedFormats = {FORMAT_MONO};

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    HRESULT InitTuner(LONG path) override;
    HRESULT SetVideoStandard(TVStandard tvStd) override;
    HRESULT get_Channel(LONG* pVal) override;
    HRESULT put_Channel(LONG newVal) override;
    HRESULT get_InputType(LONG* pVal) override;
    HRESULT put_InputType(LONG newVal) override;
    HRESULT get_Mode(LONG* pVal) override;
    HRESULT put_Mode(LONG newVal) override;
    HRESULT get_NXCountryCode(LONG* pVal) override;
    HRESULT put_NXCountryCode(LONG newVal) override;
    HRESULT ChannelMinMax(LONG* first, LONG* last) override;
    HRESULT GetNoOfCountry(LONG* count) override;
    HRESULT GetCountryName(BSTR* name, int index) override;
    HRESULT SetTVAudioFormat(tagAFormatAudio format) override;
    HRESULT GetTVAudioFormat(LONG* format) override;
    HRESULT SetTVAudioFormat2(tagAFormatAudio) override;
    HRESULT GetTVStandard(LONG* standard) override;
    HRESULT IsSupportAudioFormat(tagAFormatAudio format, LONG* supported) override;
    HRESULT PutCountryCode(LONG, int) override;
    HRESULT SendFrequency(ULONG) override;
    HRESULT RestartAudio() override;
    HRESULT GetTVStandard2(LONG* code) override;
    HRESULT IsVideoLock(LONG*) override;
    HRESULT SetPowerOn(LONG on) override;
    // The channel is the key into frequencies. That map starts empty, so each lookup fails until
    // the case has put the channel in.
    HRESULT GetChannelFrequency(ULONG channel, ULONG* frequency) override;
};

}  // namespace analogtest
