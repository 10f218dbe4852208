// The late-bound members of IEventLog, over which com::AutomationDispatch answers
// GetIDsOfNames and Invoke.
#pragma once

#include "eventlog/NXMisc.h"

#include "platform/com/Dispatch.h"

#include <span>

std::span<const com::DispatchMember> DispatchTableOf(const IEventLog*);
