// The late-bound members of NXCapture's dual interfaces: names and DISPIDs of the type
// library for ICapture, IPlayBack and ITeleCCGraph, over which com::AutomationDispatch answers
// GetIDsOfNames and Invoke.
#pragma once

#include "capture/NXCapture.h"

#include "platform/com/Dispatch.h"

#include <span>

std::span<const com::DispatchMember> DispatchTableOf(const ICapture*);
std::span<const com::DispatchMember> DispatchTableOf(const IPlayBack*);
std::span<const com::DispatchMember> DispatchTableOf(const ITeleCCGraph*);
