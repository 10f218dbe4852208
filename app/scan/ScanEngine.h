// The digital-TV engine as the DVB scan dialog and its worker reach it: the current facade
// through the main window's forwards (DvbSetChannel, DvbSetPids), the current graph and the
// SI object through the facade's class-wide pointers (CPhilipsDVB::m_pFilterGraph and m_pSI),
// without the facade's mutex.
//
// The dialog's UI thread and its scan worker call these; they keep their calls apart in time
// (the dialog's handlers that reach the engine do nothing while a scan runs). Tests give the
// dialog an engine of their own.
#pragma once

#include "app/scan/ScanMerge.h"
#include "common/DvbTypes.h"

class IScanEngine {
public:
    virtual ~IScanEngine() = default;

    // Whether a DVB facade exists, so that a tuning can reach the tuner.
    virtual bool HasFacade() = 0;
    // Tunes `tuning` and maps the PIDs (DvbSetChannel): 0 or the engine's error.
    virtual int SetChannel(const TuningParams& tuning, int videoPid, int audioPid) = 0;
    // Remaps the PIDs without retuning (DvbSetPids).
    virtual int SetPids(int videoPid, int audioPid) = 0;
    virtual void HaltGraph() = 0;
    virtual void StartGraph() = 0;
    // The tuner's readings; false (and zero readings) without a graph.
    virtual bool GetSignalStatistics(DvbSignalStatistics& statistics) = 0;
    virtual void SwitchAudioDecoder(bool ac3, int ac3Pid) = 0;
    // Attaches the DVB video to the facade's video window (DvbUpdateVideoWindow).
    virtual void UpdateVideoWindow() = 0;
    // Starts the PAT, PMT and SDT acquisition of the tuned transponder; false without an SI object.
    virtual bool StartServiceScan() = 0;
    // The SITableState of a table kind (SIRequestType); pending without an SI object.
    virtual int GetTableState(int type) = 0;
    // The provider name, transport stream id and service table the acquisition built; read
    // once the programs state is done. False without an SI object.
    virtual bool ReadServiceTable(ScannedTransponder& transponder) = 0;
};

// The program's engine: whatever facade, graph and SI object are current at each call.
IScanEngine& ProgramScanEngine();
