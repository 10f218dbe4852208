/*
 * Plays the capture and tuner servers for the analog tests without any hardware. Calls of interest
 * are written to a CallLog as one line of text each, in the order they arrive, and the tests
 * compare those lines literally, so a change of wording here breaks them. Answers come from
 * members a test sets beforehand, such as startPreviewResult or standardCode, and several setters
 * store a value that the matching getter returns. The remaining methods give a fixed result and
 * leave no trace in the log.
 */
#include "tests/app/analog/AnalogFakes.h"

#include <algorithm>

namespace analogtest {

namespace {

// A null string is written as "(null)", so the log tells it apart from an empty one.
std::string Text(BSTR s)
{
    return s ? BstrToUtf8(s) : std::string("(null)");
}

}  // namespace

// The text is built by the caller before the lock is taken; only the move into the list happens
// under it.
void CallLog::Add(std::string call)
{
    std::scoped_lock lock(lock_);
    calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can go through it while further calls are
// being logged.
std::vector<std::string> CallLog::Calls() const
{
    std::scoped_lock lock(lock_);
    return calls_;
}

// Works on the copy from Calls() and takes no lock itself. That temporary copy lives until the
// loop ends. rfind with position 0 looks only at the start of each line, so "PutAudio" finds
// PutAudioBitrate, PutAudioFrequency and PutAudioChannel, and an empty prefix finds everything.
std::vector<std::string> CallLog::Matching(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const auto& call : Calls())
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

// Forgets the calls only. Values the fakes have stored, such as the channel or the TV format, stay
// as they are.
void CallLog::Clear()
{
    std::scoped_lock lock(lock_);
    calls_.clear();
}

// ---- FakeCapture -------------------------------------------------------------------------------

HRESULT FakeCapture::GetTypeInfoCount(UINT* count)
{
    *count = 0;
    return S_OK;
}
// No type information is offered and calls by name or dispatch number are refused, so the fake can
// be used only through its interface methods directly.
HRESULT FakeCapture::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT FakeCapture::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT FakeCapture::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

// Logged before the result is returned, so a start that the test makes fail still shows in the
// log. The window handle is not recorded.
HRESULT FakeCapture::StartPreview(BSTR device, HWND, BSTR audio)
{
    log.Add("StartPreview " + Text(device) + "|" + Text(audio));
    return startPreviewResult;
}
HRESULT FakeCapture::RunPreview()
{
    log.Add("RunPreview");
    return S_OK;
}
// Four texts joined by bars: device, video encoder, audio encoder and file. As with the preview, a
// failing start is logged too.
HRESULT FakeCapture::StartCapture(BSTR device, BSTR compressor, BSTR audioCompressor, BSTR file)
{
    log.Add("StartCapture " + Text(device) + "|" + Text(compressor) + "|" + Text(audioCompressor) + "|" + Text(file));
    return startCaptureResult;
}
HRESULT FakeCapture::RunCapture()
{
    log.Add("RunCapture");
    return runCaptureResult;
}
HRESULT FakeCapture::StopCapture()
{
    log.Add("StopCapture");
    return S_OK;
}
HRESULT FakeCapture::GetCompressName(INT index, BSTR* name, INT* hasPage)
{
    // The negative case is tested before the conversion to an unsigned type. When refused, neither
    // output is written.
    if (index < 0 || std::size_t(index) >= compressors.size())
        return E_FAIL;
    *name = SysAllocStringUtf8(compressors[std::size_t(index)]);
    *hasPage = 0;
    // The name is a newly allocated string that the caller has to free. It is handed over in full
    // length, so any cut to a fixed field is up to the caller.
    return S_OK;
}
HRESULT FakeCapture::GetCompressCount(LONG* count)
{
    *count = LONG(compressors.size());
    // An empty list is reported as a failure, although the count has already been written as 0.
    return compressors.empty() ? E_FAIL : S_OK;
}
HRESULT FakeCapture::StopPreview()
{
    log.Add("StopPreview");
    return S_OK;
}
// The four numbers are the edges as passed, not a width and height: 0, 0, 320, 240 gives
// "SetVideoWinSize 0,0,320,240".
HRESULT FakeCapture::SetVideoWinSize(LONG left, LONG top, LONG right, LONG bottom)
{
    log.Add("SetVideoWinSize " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
            std::to_string(bottom));
    return S_OK;
}
// Like the other E_NOTIMPL getters, this leaves its outputs unwritten, so a caller must not read
// them after the failure.
HRESULT FakeCapture::GetColorRange(LONG, LONG*, LONG*, LONG*, LONG*, LONG*, LONG) { return E_NOTIMPL; }
// Property 0 with value 140, flags 2 and preview 1 reads "SetColor 0=140 flags 2 preview 1".
HRESULT FakeCapture::SetColor(LONG property, LONG value, LONG flags, LONG preview)
{
    log.Add("SetColor " + std::to_string(property) + "=" + std::to_string(value) + " flags " + std::to_string(flags) +
            " preview " + std::to_string(preview));
    return S_OK;
}
HRESULT FakeCapture::GetColor(LONG, LONG*, LONG*, LONG) { return E_NOTIMPL; }
HRESULT FakeCapture::GetVideoInputCount(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetVideoInputName(LONG, BSTR*) { return E_NOTIMPL; }
HRESULT FakeCapture::SetVideoCurSource(LONG source)
{
    log.Add("SetVideoCurSource " + std::to_string(source));
    return S_OK;
}
HRESULT FakeCapture::GetVideoCurSource(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetNumberOfcapabilitied(INT*, INT*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetVideoType(INT, BSTR*) { return E_NOTIMPL; }
HRESULT FakeCapture::SetVideoType(BSTR name)
{
    log.Add("SetVideoType " + Text(name));
    return S_OK;
}
// The size is only logged, not kept. A test that wants the size in force takes the last such line.
HRESULT FakeCapture::SetVideoSize(LONG width, LONG height)
{
    log.Add("SetVideoSize " + std::to_string(width) + "x" + std::to_string(height));
    return S_OK;
}
HRESULT FakeCapture::GetCurMediaType(INT*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetAudioFrequency(INT*) { return E_NOTIMPL; }
// The three audio setters log their number and keep nothing; the getters beside them refuse, so a
// value cannot be read back.
HRESULT FakeCapture::PutAudioChannel(INT channels)
{
    log.Add("PutAudioChannel " + std::to_string(channels));
    return S_OK;
}
HRESULT FakeCapture::GetAudioChannel(INT*) { return E_NOTIMPL; }
HRESULT FakeCapture::PutAudioFrequency(INT rate)
{
    log.Add("PutAudioFrequency " + std::to_string(rate));
    return S_OK;
}
HRESULT FakeCapture::GetAudioBitrate(INT*) { return E_NOTIMPL; }
HRESULT FakeCapture::PutAudioBitrate(INT rate)
{
    log.Add("PutAudioBitrate " + std::to_string(rate));
    return S_OK;
}
HRESULT FakeCapture::GetMuxMaxvolumeSize(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetMuxTotalSize(LONGLONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::PutMuxMaxVolumeSize(LONG) { return E_NOTIMPL; }
HRESULT FakeCapture::GetMuxFormat(INT*) { return E_NOTIMPL; }
HRESULT FakeCapture::PutMultiplexFormat(INT format)
{
    log.Add("PutMultiplexFormat " + std::to_string(format));
    return S_OK;
}
HRESULT FakeCapture::SetCompressorConfig(HWND, BSTR) { return E_NOTIMPL; }
HRESULT FakeCapture::GetAudioPinCount(LONG*, BSTR) { return E_NOTIMPL; }
HRESULT FakeCapture::GetAudioPinName(INT, BSTR*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetAudioDevCount(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::GetAudioDevice(INT, BSTR*) { return E_NOTIMPL; }
HRESULT FakeCapture::SetSampleCallBack(VARIANT) { return E_FAIL; }
HRESULT FakeCapture::SnapShot(BSTR) { return E_NOTIMPL; }
HRESULT FakeCapture::get_VolumeRange(LONG*, LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::get_Balance(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::put_Balance(LONG) { return E_NOTIMPL; }
HRESULT FakeCapture::get_Volume(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::put_Volume(LONG volume)
{
    log.Add("put_Volume " + std::to_string(volume));
    return S_OK;
}
HRESULT FakeCapture::PipStop() { return E_FAIL; }
HRESULT FakeCapture::PipStart() { return E_FAIL; }
HRESULT FakeCapture::StartTimeShift(BSTR file)
{
    log.Add("StartTimeShift " + Text(file));
    return S_OK;
}
HRESULT FakeCapture::StopTimeShift()
{
    log.Add("StopTimeShift");
    return S_OK;
}
HRESULT FakeCapture::SetWindowForeground(LONG) { return E_NOTIMPL; }
// This and put_Owner succeed without a log line, so a comparison of the complete log neither shows
// nor needs them.
HRESULT FakeCapture::put_MessageDrain(HWND) { return S_OK; }
HRESULT FakeCapture::put_Owner(HWND) { return S_OK; }
HRESULT FakeCapture::PutVideoEncoderConfig(_mpegvideoencoder config)
{
    // The full structure is kept because the log line names only the size and the frame rate code.
    // Its other fields can be checked through this member, which holds the latest call's values.
    lastEncoderConfig = config;
    log.Add("PutVideoEncoderConfig " + std::to_string(config.width) + "x" + std::to_string(config.height) + " rate " +
            std::to_string(config.frameratecode));
    return S_OK;
}
HRESULT FakeCapture::GetVideoEncoderConfig(_mpegvideoencoder*) { return E_FAIL; }
// Reports the member as it stands, so a test chooses whether there is a signal.
HRESULT FakeCapture::IsSignalLocked(LONG* locked)
{
    *locked = signalLocked;
    return S_OK;
}
HRESULT FakeCapture::GetCurPos(LONGLONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::StartTimeShiftExt(BSTR, INT, INT, INT, INT, INT, INT) { return E_FAIL; }
HRESULT FakeCapture::GetSampleByte(LONGLONG*) { return E_FAIL; }
HRESULT FakeCapture::ResetSampleCounter() { return E_FAIL; }
// Only the size is logged; the window and the message number are dropped, and no file switch is
// ever announced.
HRESULT FakeCapture::SetAutoFileSwitch(LONGLONG size, HWND, UINT)
{
    log.Add("SetAutoFileSwitch " + std::to_string(size));
    return S_OK;
}
HRESULT FakeCapture::SetSizeNotify(HWND, UINT, LONGLONG) { return S_OK; }
HRESULT FakeCapture::DrawDCToVMR(HDC, RECT, _NormalizedRect) { return E_NOTIMPL; }
HRESULT FakeCapture::ClearVMR() { return E_NOTIMPL; }
// Logged only. Unlike SetTVFormat it does not change what GetTVFormat reports, and a search for
// "SetTVFormat" does not find it.
HRESULT FakeCapture::put_TVFormat(LONG format)
{
    log.Add("put_TVFormat " + std::to_string(format));
    return S_OK;
}
HRESULT FakeCapture::ToggleMute() { return E_NOTIMPL; }
HRESULT FakeCapture::IsMute(LONG*) { return E_NOTIMPL; }
HRESULT FakeCapture::SetTVFormat(LONG format)
{
    log.Add("SetTVFormat " + std::to_string(format));
    // Kept so that GetTVFormat returns the format last set. A test may also write the member
    // directly, without a log line.
    tvFormat = format;
    return S_OK;
}
HRESULT FakeCapture::GetTVFormat(LONG* format)
{
    // With a failing result the output stays unwritten, so the caller has to look at the result
    // first.
    if (SUCCEEDED(getTvFormatResult))
        *format = tvFormat;
    return getTvFormatResult;
}

// ---- FakeTuner ---------------------------------------------------------------------------------

HRESULT FakeTuner::GetTypeInfoCount(UINT* count)
{
    *count = 0;
    return S_OK;
}
HRESULT FakeTuner::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT FakeTuner::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT FakeTuner::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

// Every path number is accepted; the test judges from the log whether it was the right one for the
// board.
HRESULT FakeTuner::InitTuner(LONG path)
{
    log.Add("InitTuner " + std::to_string(path));
    return S_OK;
}
HRESULT FakeTuner::SetVideoStandard(TVStandard tvStd)
{
    log.Add("SetVideoStandard " + std::to_string(int(tvStd)));
    // Read back by GetTVStandard. GetTVStandard2 answers from standardCode instead, so the two can
    // differ.
    standard = tvStd;
    return S_OK;
}
HRESULT FakeTuner::get_Channel(LONG* pVal)
{
    *pVal = channel;
    return S_OK;
}
// Any number is taken, also one outside firstChannel and lastChannel, and get_Channel then returns
// it.
HRESULT FakeTuner::put_Channel(LONG newVal)
{
    log.Add("put_Channel " + std::to_string(newVal));
    channel = newVal;
    return S_OK;
}
HRESULT FakeTuner::get_InputType(LONG* pVal)
{
    *pVal = inputType;
    return S_OK;
}
HRESULT FakeTuner::put_InputType(LONG newVal)
{
    log.Add("put_InputType " + std::to_string(newVal));
    inputType = newVal;
    return S_OK;
}
HRESULT FakeTuner::get_Mode(LONG* pVal)
{
    *pVal = 0;
    return S_OK;
}
// The mode is accepted and dropped; get_Mode keeps answering 0.
HRESULT FakeTuner::put_Mode(LONG) { return S_OK; }
HRESULT FakeTuner::get_NXCountryCode(LONG* pVal)
{
    *pVal = countryRow;
    return S_OK;
}
HRESULT FakeTuner::put_NXCountryCode(LONG newVal)
{
    log.Add("put_NXCountryCode " + std::to_string(newVal));
    countryRow = newVal;
    return S_OK;
}
// Both limits are written only on success, so a test can check what its caller does with a refused
// range.
HRESULT FakeTuner::ChannelMinMax(LONG* first, LONG* last)
{
    if (SUCCEEDED(channelMinMaxResult)) {
        *first = firstChannel;
        *last = lastChannel;
    }
    return channelMinMaxResult;
}
HRESULT FakeTuner::GetNoOfCountry(LONG* count)
{
    *count = 244;
    return S_OK;
}
// Makes up a name for any index without checking it against the count of 244: index 5 gives
// "Country 5". The caller owns the new string.
HRESULT FakeTuner::GetCountryName(BSTR* name, int index)
{
    *name = SysAllocStringUtf8("Country " + std::to_string(index));
    return S_OK;
}
// The format is logged as its number, so mono appears as 1 and channel A as 16. It is also stored
// for GetTVAudioFormat.
HRESULT FakeTuner::SetTVAudioFormat(tagAFormatAudio format)
{
    log.Add("SetTVAudioFormat " + std::to_string(int(format)));
    audioFormat = format;
    return S_OK;
}
HRESULT FakeTuner::GetTVAudioFormat(LONG* format)
{
    *format = audioFormat;
    return S_OK;
}
// Succeeds without logging or storing, so GetTVAudioFormat does not change after it.
HRESULT FakeTuner::SetTVAudioFormat2(tagAFormatAudio) { return S_OK; }
HRESULT FakeTuner::GetTVStandard(LONG* value)
{
    *value = standard;
    return S_OK;
}
// Gives 1 if the format is in supportedFormats and 0 if not. The call itself succeeds in both
// cases, so the answer lies in the output.
HRESULT FakeTuner::IsSupportAudioFormat(tagAFormatAudio format, LONG* supported)
{
    *supported = std::find(supportedFormats.begin(), supportedFormats.end(), LONG(format)) != supportedFormats.end();
    return S_OK;
}
HRESULT FakeTuner::PutCountryCode(LONG, int) { return E_NOTIMPL; }
HRESULT FakeTuner::SendFrequency(ULONG) { return E_NOTIMPL; }
HRESULT FakeTuner::RestartAudio()
{
    log.Add("RestartAudio");
    return S_OK;
}
HRESULT FakeTuner::GetTVStandard2(LONG* code)
{
    // The one query of this fake that is logged, so a full comparison of the tuner's log has to
    // count it.
    log.Add("GetTVStandard2");
    *code = standardCode;
    return S_OK;
}
HRESULT FakeTuner::IsVideoLock(LONG*) { return E_FAIL; }
HRESULT FakeTuner::SetPowerOn(LONG on)
{
    log.Add("SetPowerOn " + std::to_string(on));
    return S_OK;
}
HRESULT FakeTuner::GetChannelFrequency(ULONG lookup, ULONG* frequency)
{
    // find is used because indexing the map would add an entry for an unknown channel and turn the
    // refusal into a frequency of 0. With channels 6, 7 and 8 in the map, 99 gives E_FAIL and the
    // output stays unwritten.
    const auto found = frequencies.find(lookup);
    if (found == frequencies.end())
        return E_FAIL;
    *frequency = found->second;
    return S_OK;
}

}  // namespace analogtest
