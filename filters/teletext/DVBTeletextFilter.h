// CDVBTeletextFilter ("DVB Teletext"): the transform filter of NXDVBTeletext. Input: the
// teletext stream of a DVB service, typed MEDIASUBTYPE_TELETEXT or as MPEG-2 sections (the
// digital-TV graph's teletext pin), each sample a PES payload. Output: the selected page as a
// 400 x 300 RGB555 top-down picture per input sample (none while no page could be drawn),
// without time stamps: it is shown as soon as it comes.
//
// Threads: Transform runs on the streaming thread, the NXDVBTtx methods on the caller's; the
// decoder's lock keeps them apart.
#pragma once

#include "filters/teletext/NXDVBTtx.h"
#include "filters/teletext/TeletextDecoder.h"
#include "platform/dshow/PropertyPage.h"
#include "platform/dshow/Transform.h"

class CDVBTeletextFilter final : public CTransformFilter, public NXDVBTtx, public ISpecifyPropertyPages {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CDVBTeletextFilter();
    ~CDVBTeletextFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // S_FALSE (no delivery) when there is no picture to give.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

    // NXDVBTtx
    HRESULT SetPage(int page) override;
    HRESULT GetPage(int* page) override;
    HRESULT SaveToFile(const char* path) override;
    HRESULT GetPageList(int** list) override;
    HRESULT FreePageList(int* list) override;
    HRESULT Reset() override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    nxttx::CTeletextDecoder& Decoder() { return m_Decoder; }

private:
    nxttx::CTeletextDecoder m_Decoder;
};
