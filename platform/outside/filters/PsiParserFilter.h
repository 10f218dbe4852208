// "NX_PSIPaser": the PSI/SI parser of the digital-TV graph. Its one input takes MPEG-2
// sections (one section per sample, as the demultiplexer's sections pins deliver them);
// its two private interfaces (PsiParserApi.h) answer the program tables and the guide.
//
// The parser asks for its own sections: once connected to a demultiplexer pin it maps the
// PIDs of the PAT, SDT, EIT and TDT/TOT on that pin (IMPEG2PIDMap, as PSI sections), and
// the PMT PIDs of every PAT it sees (PIDs of programs that left the PAT are unmapped).
//
// Threads: sections arrive on the demultiplexer's streaming thread; the interfaces may be
// called from any number of threads meanwhile.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/outside/PsiParserInterfaces.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform::outside {

class PsiParserFilter;

class PsiParserInputPin final : public CBaseInputPin {
public:
    PsiParserInputPin(PsiParserFilter* filter, CCritSec* lock, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;

private:
    PsiParserFilter* parser_;
};

class PsiParserFilter final : public CBaseFilter, public PsiParserInterfaces {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    PsiParserFilter();
    ~PsiParserFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override;

protected:
    psi::SiCollector& Collector() override { return collector_; }

private:
    friend class PsiParserInputPin;

    void Connected(IPin* upstream);
    void Disconnected();
    void OnSection(std::span<const std::uint8_t> section);
    void UpdatePmtMapping();

    CCritSec filterLock_;
    std::unique_ptr<PsiParserInputPin> input_;
    psi::SiCollector collector_;

    std::mutex mapLock_;
    ComPtr<IMPEG2PIDMap> pidMap_;
    std::vector<ULONG> mappedPmtPids_;
};

}  // namespace platform::outside
