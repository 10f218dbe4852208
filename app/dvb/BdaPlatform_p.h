// The broadcast driver architecture's headers, for the files of the digital-TV engine.
// The program's DVBSystemType is the architecture's own enumeration (common/DvbTypes.h).
#pragma once

#include "common/DvbTypes.h"
#include "platform/bda/BdaClasses.h"
#include "platform/bda/BdaDeviceInterfaces.h"
#include "platform/bda/BdaTypes.h"
#include "platform/bda/BdaUuids.h"
#include "platform/bda/TuningInterfaces.h"

using BdaDVBSystemType = DVBSystemType;

inline BdaDVBSystemType BdaSystemOf(DVBSystemType system)
{
    return system;
}

inline DVBSystemType AppSystemOf(BdaDVBSystemType system)
{
    return system;
}
