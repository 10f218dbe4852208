// The two private interfaces of the PSI parser, implemented over a SiCollector. An
// object that offers them derives from this class and supplies IUnknown (the parser
// filter does; so can a test double).
#pragma once

#include "platform/outside/PsiParserApi.h"
#include "platform/outside/psi/SiCollector.h"

namespace platform::outside {

class PsiParserInterfaces : public IPsiTableInfo, public IEpgEventInfo {
public:
    // IPsiTableInfo
    HRESULT GetTransportStreamId(LONG* tsid) override;
    HRESULT GetPatVersion(LONG* version) override;
    HRESULT GetProgramCount(LONG* count) override;
    HRESULT GetProgramNumber(LONG index, LONG* programNumber) override;
    HRESULT GetPmtPid(LONG index, LONG* pid) override;
    HRESULT GetPcrPid(LONG programNumber, LONG* pid) override;
    HRESULT GetPmtVersion(LONG programNumber, LONG* version) override;
    HRESULT GetStreamCount(LONG programNumber, WORD* count) override;
    HRESULT GetStreamType(LONG programNumber, LONG n, LONG* type) override;
    HRESULT GetStreamPid(LONG programNumber, LONG n, LONG* pid) override;
    HRESULT GetOriginalNetworkId(LONG* onid) override;
    HRESULT GetServiceName(LONG j, char* name) override;
    HRESULT GetProviderName(LONG j, char* name) override;
    HRESULT GetServiceCount(LONG* count) override;
    HRESULT GetServiceId(LONG j, LONG* serviceId) override;
    HRESULT GetServiceType(LONG j, LONG* serviceType) override;
    HRESULT GetFreeCaMode(LONG j, BYTE* freeCaMode) override;
    HRESULT EnableSdtCollection(LONG on) override;
    HRESULT IsSdtReady(LONG* ready) override;
    HRESULT StartPatCollection() override;
    HRESULT EnablePmtCollection(LONG on) override;
    HRESULT IsPatReady(LONG* ready) override;
    HRESULT IsPmtReady(LONG* ready) override;

    // IEpgEventInfo
    HRESULT GetEpgServiceCount(LONG* count) override;
    HRESULT GetEpgServiceId(LONG index, LONG* serviceId) override;
    HRESULT GetEvent(EPGEventRecord* record, LONG e, LONG t, LONG serviceId) override;
    HRESULT GetTableCount(LONG* count, LONG serviceId) override;
    HRESULT GetEventCount(LONG* count, LONG t, LONG serviceId) override;
    HRESULT CollectEventInformation(LONG request, SiCompletion done) override;
    HRESULT GetStreamTime(StreamTimeRecord* time) override;
    HRESULT CollectTimeAndDate(LONG request, SiCompletion done) override;

    // Fills a record from an event (also used by tests of the record layout).
    static void FillRecord(const psi::EventInfo& event, EPGEventRecord& record);

protected:
    virtual ~PsiParserInterfaces() = default;
    virtual psi::SiCollector& Collector() = 0;
};

}  // namespace platform::outside
