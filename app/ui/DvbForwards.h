// The process-wide forwards to the current DVB facade of the main window. Each goes through
// g_pMainDlg to its m_pPhilipsDVB; without a main window or a facade they do nothing and
// return a non-zero value. Used by the scan dialog, the scheduled start and the main window's
// own handlers. UI thread (DvbSetChannel also from the scan worker).
#pragma once

#include "common/DvbTypes.h"

int DvbInit(DVBSystemType system);
int DvbSetChannel(const TuningParams* row, int videoPid, int audioPid);
int DvbSetPids(int videoPid, int audioPid);
int DvbUpdateVideoWindow();

// What the forwards return when there is no facade.
inline constexpr int kNoDvbFacade = DVBERR_NO_GRAPH;
