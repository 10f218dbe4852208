/*
 * Maps the names and DISPIDs that late-bound callers use to the methods of IKSDeviceTuner.
 * CKSDeviceTuner passes this table to the shared dispatch helpers, which search it for
 * GetIDsOfNames and call through it for Invoke. A property has two entries with one name and one
 * DISPID, a get and a put, so the kind of call has to tell them apart. A method added to the
 * interface can be reached by late binding only once it has an entry here.
 */
#include "tuner/KSDeviceTunerDispatch.h"

namespace {

using com::DispGet;
using com::DispMethod;
using com::DispPut;

// The type library leaves DISPIDs 3 and 11 unused.
constexpr com::DispatchMember kTunerMembers[] = {
    DispMethod<&IKSDeviceTuner::InitTuner>(u"InitTuner", 1),
    DispMethod<&IKSDeviceTuner::SetVideoStandard>(u"SetVideoStandard", 2),
    DispGet<&IKSDeviceTuner::get_Channel>(u"Channel", 4),
    DispPut<&IKSDeviceTuner::put_Channel>(u"Channel", 4),
    DispGet<&IKSDeviceTuner::get_InputType>(u"InputType", 5),
    DispPut<&IKSDeviceTuner::put_InputType>(u"InputType", 5),
    DispGet<&IKSDeviceTuner::get_Mode>(u"Mode", 6),
    DispPut<&IKSDeviceTuner::put_Mode>(u"Mode", 6),
    DispGet<&IKSDeviceTuner::get_NXCountryCode>(u"NXCountryCode", 7),
    DispPut<&IKSDeviceTuner::put_NXCountryCode>(u"NXCountryCode", 7),
    DispMethod<&IKSDeviceTuner::ChannelMinMax>(u"ChannelMinMax", 8),
    DispMethod<&IKSDeviceTuner::GetNoOfCountry>(u"GetNoOfCountry", 9),
    DispMethod<&IKSDeviceTuner::GetCountryName>(u"GetCountryName", 10),
    DispMethod<&IKSDeviceTuner::SetTVAudioFormat>(u"SetTVAudioFormat", 12),
    DispMethod<&IKSDeviceTuner::GetTVAudioFormat>(u"GetTVAudioFormat", 13),
    DispMethod<&IKSDeviceTuner::SetTVAudioFormat2>(u"SetTVAudioFormat2", 14),
    DispMethod<&IKSDeviceTuner::GetTVStandard>(u"GetTVStandard", 15),
    DispMethod<&IKSDeviceTuner::IsSupportAudioFormat>(u"IsSupportAudioFormat", 16),
    DispMethod<&IKSDeviceTuner::PutCountryCode>(u"PutCountryCode", 17),
    DispMethod<&IKSDeviceTuner::SendFrequency>(u"SendFrequency", 18),
    DispMethod<&IKSDeviceTuner::RestartAudio>(u"RestartAudio", 19),
    DispMethod<&IKSDeviceTuner::GetTVStandard2>(u"GetTVStandard2", 20),
    DispMethod<&IKSDeviceTuner::IsVideoLock>(u"IsVideoLock", 21),
    DispMethod<&IKSDeviceTuner::SetPowerOn>(u"SetPowerOn", 22),
    DispMethod<&IKSDeviceTuner::GetChannelFrequency>(u"GetChannelFrequency", 23),
};

}  // namespace

// Only the parameter's type matters; the pointer is never read.
std::span<const com::DispatchMember> DispatchTableOf(const IKSDeviceTuner*)
{
    // The table has static storage, so the returned span stays valid after the call.
    return kTunerMembers;
}
