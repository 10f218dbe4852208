// The broadcast driver architecture's headers, for the files of the digital-TV engine.
//
// Those headers declare the DVB system enumeration under the same name and with the same
// values as the program's shared DVBSystemType (common/DvbTypes.h), which the engine's
// interfaces use. Both cannot live in one translation unit, so the driver architecture's
// copy is seen here as BdaDVBSystemType. The values are equal (0 cable, 1 terrestrial,
// 2 satellite); convert with BdaSystemOf / AppSystemOf.
//
// Include this before any other header that brings in platform/bda/BdaTypes.h (the
// machine's BoardProfile.h does).
#pragma once

#define DVBSystemType BdaDVBSystemType
#define DVB_Cable BdaDVB_Cable
#define DVB_Terrestrial BdaDVB_Terrestrial
#define DVB_Satellite BdaDVB_Satellite
#include "platform/bda/BdaClasses.h"
#include "platform/bda/BdaDeviceInterfaces.h"
#include "platform/bda/BdaTypes.h"
#include "platform/bda/BdaUuids.h"
#include "platform/bda/TuningInterfaces.h"
#undef DVBSystemType
#undef DVB_Cable
#undef DVB_Terrestrial
#undef DVB_Satellite

#include "common/DvbTypes.h"

inline BdaDVBSystemType BdaSystemOf(DVBSystemType system)
{
    return static_cast<BdaDVBSystemType>(static_cast<long>(system));
}

inline DVBSystemType AppSystemOf(BdaDVBSystemType system)
{
    return static_cast<DVBSystemType>(static_cast<long>(system));
}
