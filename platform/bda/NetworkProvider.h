// The DVB-C, DVB-T and DVB-S network providers (CLSID_DVBCNetworkProvider,
// CLSID_DVBTNetworkProvider, CLSID_DVBSNetworkProvider): a filter with one antenna output
// pin that connects only to tuners of its system, and ITuner.
//
// put_TuneRequest keeps the request and, when a tuner is connected, tunes it through the
// tuner's control node in one change transaction: frequency (kHz), bandwidth (DVB-T),
// polarity, input range and LNB oscillators (DVB-S, from the tuning space), modulation,
// FEC, symbol rate, inversion, guard interval and mode; it fails with the tuner's result
// when the tuner refuses the change. The kept request is tuned again
// when a tuner gets connected and every time the graph leaves the stopped state.
#pragma once

#include "platform/bda/TuningInterfaces.h"
#include "platform/dshow/BaseFilter.h"

namespace bda {

// Creates a network provider (`clsid` one of the three), with one reference.
HRESULT CreateNetworkProvider(REFCLSID clsid, IBaseFilter** filter);

}  // namespace bda
