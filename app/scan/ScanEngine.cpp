/*
 * Carries the scan dialog's engine calls to the digital-TV objects that are current at the moment
 * of each call. Tuning, PID mapping and the video window go through the Dvb forwards, the other
 * calls straight to the graph or the SI object. The engine holds no state, so the UI thread and
 * the scan worker can share one instance. A service scan needs a tuned transponder first, then
 * StartServiceScan, polling with GetTableState, and ReadServiceTable at the end.
 */
#include "app/scan/ScanEngine.h"

#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/dvb/PhilipsDVB_SI.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/ChannelRecord.h"
#include "platform/core/Text.h"

#include <atomic>

namespace {

// The graph and the SI object of the current facade, read as the facade publishes them.
CBDAFilterGraph* CurrentGraph()
{
    // The pointer is loaded once per call and kept in a local by the callers, so the null test and
    // the use see the same value.
    return std::atomic_ref<CBDAFilterGraph*>(CPhilipsDVB::m_pFilterGraph).load();
}

CPhilipsDVB_SI* CurrentSI()
{
    return std::atomic_ref<CPhilipsDVB_SI*>(CPhilipsDVB::m_pSI).load();
}

class CDvbScanEngine final : public IScanEngine {
public:
    bool HasFacade() override { return g_pMainDlg && g_pMainDlg->m_pPhilipsDVB; }

    int SetChannel(const TuningParams& tuning, int videoPid, int audioPid) override
    {
        return DvbSetChannel(&tuning, videoPid, audioPid);
    }

    int SetPids(int videoPid, int audioPid) override { return DvbSetPids(videoPid, audioPid); }

    void HaltGraph() override
    {
        if (CBDAFilterGraph* graph = CurrentGraph())
            graph->HaltGraph();
    }

    void StartGraph() override
    {
        if (CBDAFilterGraph* graph = CurrentGraph())
            graph->StartGraph();
    }

    bool GetSignalStatistics(DvbSignalStatistics& statistics) override
    {
        // Cleared before the graph is looked up, so that a caller without a graph gets zeros
        // instead of the last readings.
        statistics = DvbSignalStatistics{};
        CBDAFilterGraph* graph = CurrentGraph();
        return graph && SUCCEEDED(graph->GetSignalStatistics(&statistics));
    }

    void SwitchAudioDecoder(bool ac3, int ac3Pid) override
    {
        if (CBDAFilterGraph* graph = CurrentGraph())
            graph->SwitchAudioDecoder(ac3, ac3Pid);
    }

    void UpdateVideoWindow() override { DvbUpdateVideoWindow(); }

    bool StartServiceScan() override
    {
        CPhilipsDVB_SI* si = CurrentSI();
        if (!si)
            return false;
        si->StartScan();
        // True says that an SI object took the request; whether tables arrive shows later in
        // GetTableState.
        return true;
    }

    int GetTableState(int type) override
    {
        CPhilipsDVB_SI* si = CurrentSI();
        return si ? si->GetTableState(type) : SI_STATE_PENDING;
    }

    bool ReadServiceTable(ScannedTransponder& transponder) override
    {
        transponder = ScannedTransponder{};
        CPhilipsDVB_SI* si = CurrentSI();
        if (!si)
            return false;
        transponder.providerName = si->GetProviderName();
        transponder.transportStreamId = si->GetTransportStreamId();
        for (const SIServiceEntry& entry : si->GetServiceEntries()) {
            ScannedService service;
            service.name = platform::text::FieldToUtf8(entry.name, sizeof entry.name);
            service.freeCaMode = entry.freeCaMode;
            service.serviceId = entry.serviceId;
            service.videoPid = entry.videoPid;
            service.audioPid = entry.audioPid;
            service.teletextPid = entry.teletextPid;
            service.ac3Pid = entry.ac3Pid;
            service.dataPid = entry.dataPid;
            transponder.services.push_back(service);
        }
        return true;
    }
};

}  // namespace

IScanEngine& ProgramScanEngine()
{
    // Built on the first call; C++ guarantees a single construction even if two threads arrive
    // together.
    static CDvbScanEngine engine;
    return engine;
}
