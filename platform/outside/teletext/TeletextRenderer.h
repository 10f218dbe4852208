// The teletext page renderer (class kClsidTeletextRenderer): ITeletextRenderer over a page
// store, drawing with TeletextPainter and saving page files. Every method takes the
// renderer's lock, so the decoder's streaming thread and the UI thread may call it at once.
#pragma once

#include "platform/com/ComServer.h"
#include "platform/outside/TeletextRendererApi.h"
#include "platform/outside/teletext/TeletextPageStore.h"

#include <mutex>
#include <set>

namespace teletext {

class CTeletextRenderer final : public com::ComObject<CTeletextRenderer, ITeletextRenderer> {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    HRESULT Unused3() override { return E_NOTIMPL; }
    HRESULT Unused4() override { return E_NOTIMPL; }
    HRESULT Unused5() override { return E_NOTIMPL; }
    HRESULT Unused6() override { return E_NOTIMPL; }
    HRESULT AttachDC(HDC dc) override;
    HRESULT Unused8() override { return E_NOTIMPL; }
    HRESULT Unused9() override { return E_NOTIMPL; }
    HRESULT PutRow(const TeletextPageRecord* record, int row) override;
    HRESULT DrawPage(int page, int reserved, HDC dc, int flags) override;
    HRESULT SavePage(LPCOLESTR path) override;
    HRESULT Unused13() override { return E_NOTIMPL; }
    HRESULT GetPageList(int** list) override;
    HRESULT FreePageList(int* list) override;
    HRESULT Reset() override;

    // The pages as stored (tests and tools read them).
    const TeletextPageStore& Store() const { return store_; }

    ~CTeletextRenderer() override;

private:
    std::mutex lock_;
    TeletextPageStore store_;
    HDC attached_ = nullptr;
    int lastDrawn_ = -1;
    std::set<int*> lists_;
};

}  // namespace teletext
