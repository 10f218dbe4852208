// Types of the digital-TV engine that the whole program shares: the DVB system, one
// transponder to tune to, the engine's error codes, the tuning record handed to the
// graph and the tuner's signal statistics.
#pragma once

#include <cstddef>
#include <cstdint>

// DVBSystemType (DVB_Cable 0, DVB_Terrestrial 1, DVB_Satellite 2) is the broadcast driver
// architecture's own enumeration; files keep it as a 32-bit word.
#include "platform/bda/BdaTypes.h"

// One transponder: eleven 32-bit words, also the row of the transponder list files.
struct TuningParams {
    std::int32_t frequencyKHz = 0;
    std::int32_t symbolRate = 0;           // symbols per second
    std::int32_t fecRate = 0;              // BinaryConvolutionCodeRate
    std::int32_t modulation = 0;           // ModulationType
    std::int32_t frequencyMultiplier = 1000;
    std::int32_t polarisationOrMode = 0;   // satellite: Polarisation; terrestrial: TransmissionMode
    std::int32_t inversionOrGuard = 0;     // satellite: SpectralInversion; terrestrial: GuardInterval
    std::int32_t positionOrBandwidth = 0;  // satellite: position 0-3; terrestrial: MHz (above 1000: kHz)
    std::int32_t lofHighKHz = 0;
    std::int32_t lofLowKHz = 0;
    std::int32_t lofSwitchKHz = 0;
};
static_assert(sizeof(TuningParams) == 44);
static_assert(offsetof(TuningParams, symbolRate) == 4);
static_assert(offsetof(TuningParams, polarisationOrMode) == 20);
static_assert(offsetof(TuningParams, positionOrBandwidth) == 28);
static_assert(offsetof(TuningParams, lofHighKHz) == 32);
static_assert(offsetof(TuningParams, lofLowKHz) == 36);
static_assert(offsetof(TuningParams, lofSwitchKHz) == 40);

// The last error of the graph, returned by the facade; 0 is success.
enum DvbError : int {
    DVBERR_NONE = 0,
    DVBERR_NETWORK_PROVIDER = 1,
    DVBERR_TUNER = 2,
    DVBERR_RECEIVER = 3,
    DVBERR_DEMUX_OR_RENDERER = 4,
    DVBERR_DEMUX_CONNECT = 10,
    DVBERR_NO_VIDEO_DECODER = 12,
    DVBERR_NO_AUDIO_DECODER = 13,
    DVBERR_FILTER_NOT_CONNECTED = 17,
    DVBERR_NO_GRAPH = 18,
    DVBERR_VIDEO_WINDOW = 19,
    DVBERR_GRAPH_MANAGER = 20,
    DVBERR_GENERAL = 21,
};

// The record `CPhilipsDVB::SetChannel` fills for one tuning; both meanings of each shared
// word are filled and the graph applies those of its system.
struct DvbLocatorParams {
    std::int32_t innerFecMethod = 0;
    std::int32_t innerFecRate = 0;
    std::int32_t frequencyKHz = 0;
    std::int32_t symbolRate = 0;
    std::int32_t spectralInversion = 0;
    std::int32_t modulation = 0;
    std::int32_t guardInterval = 0;
    std::int32_t transmissionMode = 0;
    std::int32_t polarisation = 0;
    std::int32_t lofLowKHz = 0;
    std::int32_t lofHighKHz = 0;
    std::int32_t lofSwitchKHz = 0;
    std::int32_t bandwidthMHz = 0;
    std::int32_t satellitePosition = 0;
};

// The tuner's readings; a value that was not read stays 0.
struct DvbSignalStatistics {
    std::int32_t strength = 0;
    std::int32_t quality = 0;  // 0-100
    std::int32_t present = 0;
    std::int32_t locked = 0;
};
