/*
 * Builds the constant tables that let late-bound callers reach ICapture, IPlayBack and
 * ITeleCCGraph through IDispatch. Each row ties a member name and a DISPID to a member function
 * given as a template argument, so a row for a member the interface lacks does not compile. A
 * caller turns a name into a DISPID with GetIDsOfNames and passes that number to Invoke; both are
 * answered from the same table. The overloads at the end hand out the tables, picked by pointer
 * type. Nothing here changes at run time, so there is no state to set up or guard.
 */
#include "capture/NXCaptureDispatch.h"

namespace {

using com::DispGet;
using com::DispMethod;
using com::DispPut;

// DISPIDs 1 to 32 for the first 32 members, 35 to 67 for the rest (a property's get and put
// share one).
constexpr com::DispatchMember kCaptureMembers[] = {
    DispMethod<&ICapture::StartPreview>(u"StartPreview", 1),
    DispMethod<&ICapture::RunPreview>(u"RunPreview", 2),
    DispMethod<&ICapture::StartCapture>(u"StartCapture", 3),
    DispMethod<&ICapture::RunCapture>(u"RunCapture", 4),
    DispMethod<&ICapture::StopCapture>(u"StopCapture", 5),
    DispMethod<&ICapture::GetCompressName>(u"GetCompressName", 6),
    DispMethod<&ICapture::GetCompressCount>(u"GetCompressCount", 7),
    DispMethod<&ICapture::StopPreview>(u"StopPreview", 8),
    DispMethod<&ICapture::SetVideoWinSize>(u"SetVideoWinSize", 9),
    DispMethod<&ICapture::GetColorRange>(u"GetColorRange", 10),
    DispMethod<&ICapture::SetColor>(u"SetColor", 11),
    DispMethod<&ICapture::GetColor>(u"GetColor", 12),
    DispMethod<&ICapture::GetVideoInputCount>(u"GetVideoInputCount", 13),
    DispMethod<&ICapture::GetVideoInputName>(u"GetVideoInputName", 14),
    DispMethod<&ICapture::SetVideoCurSource>(u"SetVideoCurSource", 15),
    DispMethod<&ICapture::GetVideoCurSource>(u"GetVideoCurSource", 16),
    DispMethod<&ICapture::GetNumberOfcapabilitied>(u"GetNumberOfcapabilitied", 17),
    DispMethod<&ICapture::GetVideoType>(u"GetVideoType", 18),
    DispMethod<&ICapture::SetVideoType>(u"SetVideoType", 19),
    DispMethod<&ICapture::SetVideoSize>(u"SetVideoSize", 20),
    DispMethod<&ICapture::GetCurMediaType>(u"GetCurMediaType", 21),
    DispMethod<&ICapture::GetAudioFrequency>(u"GetAudioFrequency", 22),
    DispMethod<&ICapture::PutAudioChannel>(u"PutAudioChannel", 23),
    DispMethod<&ICapture::GetAudioChannel>(u"GetAudioChannel", 24),
    DispMethod<&ICapture::PutAudioFrequency>(u"PutAudioFrequency", 25),
    DispMethod<&ICapture::GetAudioBitrate>(u"GetAudioBitrate", 26),
    DispMethod<&ICapture::PutAudioBitrate>(u"PutAudioBitrate", 27),
    DispMethod<&ICapture::GetMuxMaxvolumeSize>(u"GetMuxMaxvolumeSize", 28),
    DispMethod<&ICapture::GetMuxTotalSize>(u"GetMuxTotalSize", 29),
    DispMethod<&ICapture::PutMuxMaxVolumeSize>(u"PutMuxMaxVolumeSize", 30),
    DispMethod<&ICapture::GetMuxFormat>(u"GetMuxFormat", 31),
    DispMethod<&ICapture::PutMultiplexFormat>(u"PutMultiplexFormat", 32),
    DispMethod<&ICapture::SetCompressorConfig>(u"SetCompressorConfig", 35),
    DispMethod<&ICapture::GetAudioPinCount>(u"GetAudioPinCount", 36),
    DispMethod<&ICapture::GetAudioPinName>(u"GetAudioPinName", 37),
    DispMethod<&ICapture::GetAudioDevCount>(u"GetAudioDevCount", 38),
    DispMethod<&ICapture::GetAudioDevice>(u"GetAudioDevice", 39),
    DispMethod<&ICapture::SetSampleCallBack>(u"SetSampleCallBack", 40),
    DispMethod<&ICapture::SnapShot>(u"SnapShot", 41),
    DispGet<&ICapture::get_VolumeRange>(u"VolumeRange", 42),
    DispGet<&ICapture::get_Balance>(u"Balance", 43),
    DispPut<&ICapture::put_Balance>(u"Balance", 43),
    DispGet<&ICapture::get_Volume>(u"Volume", 44),
    DispPut<&ICapture::put_Volume>(u"Volume", 44),
    DispMethod<&ICapture::PipStop>(u"PipStop", 45),
    DispMethod<&ICapture::PipStart>(u"PipStart", 46),
    DispMethod<&ICapture::StartTimeShift>(u"StartTimeShift", 47),
    DispMethod<&ICapture::StopTimeShift>(u"StopTimeShift", 48),
    DispMethod<&ICapture::SetWindowForeground>(u"SetWindowForeground", 49),
    DispPut<&ICapture::put_MessageDrain>(u"MessageDrain", 50),
    DispPut<&ICapture::put_Owner>(u"Owner", 51),
    DispMethod<&ICapture::PutVideoEncoderConfig>(u"PutVideoEncoderConfig", 52),
    DispMethod<&ICapture::GetVideoEncoderConfig>(u"GetVideoEncoderConfig", 53),
    DispMethod<&ICapture::IsSignalLocked>(u"IsSignalLocked", 54),
    DispMethod<&ICapture::GetCurPos>(u"GetCurPos", 55),
    DispMethod<&ICapture::StartTimeShiftExt>(u"StartTimeShiftExt", 56),
    DispMethod<&ICapture::GetSampleByte>(u"GetSampleByte", 57),
    DispMethod<&ICapture::ResetSampleCounter>(u"ResetSampleCounter", 58),
    DispMethod<&ICapture::SetAutoFileSwitch>(u"SetAutoFileSwitch", 59),
    DispMethod<&ICapture::SetSizeNotify>(u"SetSizeNotify", 60),
    DispMethod<&ICapture::DrawDCToVMR>(u"DrawDCToVMR", 61),
    DispMethod<&ICapture::ClearVMR>(u"ClearVMR", 62),
    DispPut<&ICapture::put_TVFormat>(u"TVFormat", 63),
    DispMethod<&ICapture::ToggleMute>(u"ToggleMute", 64),
    DispMethod<&ICapture::IsMute>(u"IsMute", 65),
    DispMethod<&ICapture::SetTVFormat>(u"SetTVFormat", 66),
    DispMethod<&ICapture::GetTVFormat>(u"GetTVFormat", 67),
};

// DISPIDs 1 to 30 in slot order (slot = 6 + DISPID).
constexpr com::DispatchMember kPlayBackMembers[] = {
    // It frees the file name it is given.
    com::DispMethodTakingStrings<&IPlayBack::PlayBackFile>(u"PlayBackFile", 1),
    DispMethod<&IPlayBack::Close>(u"Close", 2),
    DispMethod<&IPlayBack::MoveVideoWindow>(u"MoveVideoWindow", 3),
    DispMethod<&IPlayBack::IsMute>(u"IsMute", 4),
    DispMethod<&IPlayBack::IsFullscreen>(u"IsFullscreen", 5),
    DispMethod<&IPlayBack::IsAudioOnly>(u"IsAudioOnly", 6),
    DispMethod<&IPlayBack::GetVideoSize>(u"GetVideoSize", 7),
    DispMethod<&IPlayBack::HandleGraphEvent>(u"HandleGraphEvent", 8),
    DispMethod<&IPlayBack::SetMessageDrain>(u"SetMessageDrain", 9),
    DispMethod<&IPlayBack::GetMessageDrain>(u"GetMessageDrain", 10),
    DispMethod<&IPlayBack::ToggleFullScreen>(u"ToggleFullScreen", 11),
    DispMethod<&IPlayBack::StepFrames>(u"StepFrames", 12),
    DispMethod<&IPlayBack::StepOneFrame>(u"StepOneFrame", 13),
    DispMethod<&IPlayBack::AdjustRate>(u"AdjustRate", 14),
    DispMethod<&IPlayBack::SetRate>(u"SetRate", 15),
    DispMethod<&IPlayBack::GetRate>(u"GetRate", 16),
    DispMethod<&IPlayBack::SetPositions>(u"SetPositions", 17),
    DispMethod<&IPlayBack::GetPositions>(u"GetPositions", 18),
    DispMethod<&IPlayBack::GetDuration>(u"GetDuration", 19),
    DispMethod<&IPlayBack::Stop>(u"Stop", 20),
    DispMethod<&IPlayBack::Pause>(u"Pause", 21),
    DispMethod<&IPlayBack::Play>(u"Play", 22),
    DispMethod<&IPlayBack::SetVolume>(u"SetVolume", 23),
    DispMethod<&IPlayBack::GetVolume>(u"GetVolume", 24),
    DispMethod<&IPlayBack::ToggleMute>(u"ToggleMute", 25),
    DispMethod<&IPlayBack::GetAvailableSeek>(u"GetAvailableSeek", 26),
    DispMethod<&IPlayBack::SetWindowForeground>(u"SetWindowForeground", 27),
    DispPut<&IPlayBack::put_Top>(u"Top", 28),
    DispMethod<&IPlayBack::DrawDCToVMR>(u"DrawDCToVMR", 29),
    DispMethod<&IPlayBack::ClearVMR>(u"ClearVMR", 30),
};

// DISPIDs 1 to 12 in slot order (slot = 6 + DISPID).
constexpr com::DispatchMember kTeleCCGraphMembers[] = {
    DispMethod<&ITeleCCGraph::BuildTeleCCGraph>(u"BuildTeleCCGraph", 1),
    DispMethod<&ITeleCCGraph::ClearTeleCCGraph>(u"ClearTeleCCGraph", 2),
    DispMethod<&ITeleCCGraph::RunGraph>(u"RunGraph", 3),
    DispMethod<&ITeleCCGraph::SetVideoWindow>(u"SetVideoWindow", 4),
    DispMethod<&ITeleCCGraph::SetWindowPosition>(u"SetWindowPosition", 5),
    DispMethod<&ITeleCCGraph::SetHoldPage>(u"SetHoldPage", 6),
    DispMethod<&ITeleCCGraph::SetAnswerMode>(u"SetAnswerMode", 7),
    DispMethod<&ITeleCCGraph::SetCurrentPage>(u"SetCurrentPage", 8),
    DispMethod<&ITeleCCGraph::SetDrawBackgroundMode>(u"SetDrawBackgroundMode", 9),
    DispMethod<&ITeleCCGraph::SetRedrawAlways>(u"SetRedrawAlways", 10),
    DispMethod<&ITeleCCGraph::SetBackgroundColor>(u"SetBackgroundColor", 11),
    DispMethod<&ITeleCCGraph::GetCurrentPage>(u"GetCurrentPage", 12),
};

}  // namespace

// A row's index here does not give its DISPID: the row at index 31 has DISPID 32, the one at index
// 32 has 35, and the second rows of Balance and Volume shift the rest again. A lookup therefore
// has to compare the number stored in the row. Balance (43) and Volume (44) appear twice under one
// name and number, once as a get and once as a put, so the kind of access must be compared too.
// Through this table VolumeRange can be read but not written, while MessageDrain, Owner and
// TVFormat can be written but not read.
std::span<const com::DispatchMember> DispatchTableOf(const ICapture*)
{
    // The span takes its length from the array, so a new row needs no count to be updated. The
    // array has static storage, so the span stays valid after the return.
    return kCaptureMembers;
}

// The numbers follow the vtable: PlayBackFile with DISPID 1 sits in slot 7, the first after the
// seven slots of IDispatch, and ClearVMR with DISPID 30 in slot 36. A member added in the middle
// of the interface would break that relation for the ones after it. PlayBackFile has its own kind
// of row because CPlayBack::PlayBackFile frees the BSTR it receives; whoever makes the call must
// not free the same string again.
std::span<const com::DispatchMember> DispatchTableOf(const IPlayBack*)
{
    return kPlayBackMembers;
}

// The parameter has no name and is not read; its type alone selects the overload, so a null
// pointer of the right type is enough. Slots run from 7 for BuildTeleCCGraph to 18 for
// GetCurrentPage. Keep the DISPIDs of existing members when adding one, as a client may have
// stored a number instead of looking up the name.
std::span<const com::DispatchMember> DispatchTableOf(const ITeleCCGraph*)
{
    return kTeleCCGraphMembers;
}
