// The late-bound members of IKSDeviceTuner (names and DISPIDs of the type library), over which
// the tuner answers GetIDsOfNames and Invoke.
#pragma once

#include "tuner/IKSDeviceTuner.h"

#include "platform/com/Dispatch.h"

#include <span>

std::span<const com::DispatchMember> DispatchTableOf(const IKSDeviceTuner*);
