/*
 * Feeds length-prefixed payloads to the teletext decoder, whose renderer is replaced through the
 * class registration by one that checks each row and keeps it in the real page store. InitRenderer
 * makes the decoder create that renderer, and the factory leaves it in g_renderer, so this comes
 * before any payload. Afterwards the decoder's page list is compared with the store, and each
 * stored page is turned into text and measured.
 */
#include "tests/fuzz/TeletextFuzzBody.h"

#include "filters/teletext/TeletextDecoder.h"
#include "platform/com/ComServer.h"
#include "platform/core/Text.h"
#include "platform/outside/teletext/TeletextPageStore.h"

#include <algorithm>
#include <span>

namespace pravix::fuzz {

namespace {

constexpr std::uint8_t kResetHalfway = 0x01;
constexpr std::size_t kLengthBytes = 2;

// A renderer over the real page store that checks what it is handed.
class CheckingRenderer final : public com::ComObject<CheckingRenderer, ITeletextRenderer> {
public:
    HRESULT Unused3() override { return E_NOTIMPL; }
    HRESULT Unused4() override { return E_NOTIMPL; }
    HRESULT Unused5() override { return E_NOTIMPL; }
    HRESULT Unused6() override { return E_NOTIMPL; }
    HRESULT AttachDC(HDC) override { return S_OK; }
    HRESULT Unused8() override { return E_NOTIMPL; }
    HRESULT Unused9() override { return E_NOTIMPL; }
    // A bad row only clears `ok`, which is never set again, and the decoder still gets S_OK; the
    // verdict is read after the last payload.
    HRESULT PutRow(const TeletextPageRecord* record, int row) override
    {
        const bool pageOk = record && record->valid == 1 && record->pageId >= kTeletextFirstPage &&
                            record->pageId <= kTeletextLastPage && (record->pageId & 0xFF) != 0xFF &&
                            record->nationalOption < 8;
        const bool rowOk = row >= 0 && row < kTeletextRecordRows;
        // Starts false for a bad record or row, so the loop never indexes with them.
        bool sevenBit = pageOk && rowOk && record->rows;
        for (int c = 0; sevenBit && c < kTeletextColumns; ++c)
            sevenBit = record->rows[row * kTeletextColumns + c] < 0x80;
        // The store is asked last: a row that fails a check does not reach it, nor does any row
        // after the first failure.
        ok = ok && pageOk && rowOk && sevenBit && store.PutRow(*record, row);
        return S_OK;
    }
    HRESULT DrawPage(int, int, HDC, int) override { return S_OK; }
    HRESULT SavePage(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT Unused13() override { return E_NOTIMPL; }
    // The count comes first, then the pages: 0x100 and 0x204 give {2, 0x100, 0x204}. The caller
    // owns the array and hands it back to FreePageList.
    HRESULT GetPageList(int** list) override
    {
        const auto pages = store.Pages();
        *list = new int[pages.size() + 1];
        (*list)[0] = static_cast<int>(pages.size());
        std::copy(pages.begin(), pages.end(), *list + 1);
        return S_OK;
    }
    HRESULT FreePageList(int* list) override
    {
        delete[] list;
        return S_OK;
    }
    HRESULT Reset() override
    {
        store.Clear();
        return S_OK;
    }

    teletext::TeletextPageStore store;
    bool ok = true;
};

// Holds no reference: it is good only while the decoder keeps its renderer.
CheckingRenderer* g_renderer = nullptr;

// The factory holds a reference of its own during QueryInterface, so the renderer cannot vanish
// before the caller has one.
HRESULT CreateCheckingRenderer(REFIID iid, void** object)
{
    auto* renderer = new CheckingRenderer;
    g_renderer = renderer;
    renderer->AddRef();
    const HRESULT hr = renderer->QueryInterface(iid, object);
    renderer->Release();
    return hr;
}

// Runs during static initialisation, so the class is registered before the first input.
const bool kRegistered = [] {
    CoInitialize(nullptr);
    RegisterBuiltinClass(platform::outside::kClsidTeletextRenderer, &CreateCheckingRenderer, "checking teletext renderer");
    return true;
}();

// UTF-8 code points in a text, or -1 when it is not UTF-8.
long CodePoints(const std::string& s)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted: C3 A9 is one code
    // point.
    return platform::text::IsValidUtf8(s) ? static_cast<long>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }))
                                          : -1;
}

}  // namespace

bool FuzzTeletext(const std::uint8_t* data, std::size_t size)
{
    (void)kRegistered;
    if (size < 1)
        return true;
    std::span<const std::uint8_t> in(data, size);
    const std::uint8_t options = in[0];
    in = in.subspan(1);

    nxttx::CTeletextDecoder decoder;
    if (FAILED(decoder.InitRenderer()) || !g_renderer)
        return false;
    CheckingRenderer* renderer = g_renderer;
    // The seven option bits pick a page in steps of 0x10: option byte 0x21 gives 0x200, and the
    // highest is 0x8F0.
    decoder.SetPage(kTeletextFirstPage + ((options >> 1) << 4));

    std::vector<std::span<const std::uint8_t>> payloads;
    while (in.size() >= kLengthBytes) {
        const std::size_t length = std::min<std::size_t>(in[0] << 8 | in[1], in.size() - kLengthBytes);
        payloads.push_back(in.subspan(kLengthBytes, length));
        in = in.subspan(kLengthBytes + length);
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // A copy of exactly the payload's size, so that a read past it is caught.
        const std::vector<std::uint8_t> payload(payloads[i].begin(), payloads[i].end());
        decoder.ParsePESData(payload.empty() ? nullptr : payload.data(), static_cast<long>(payload.size()));
        // Resets after the middle payload, so with three payloads only the last meets the reset
        // decoder.
        if ((options & kResetHalfway) && i == payloads.size() / 2)
            decoder.Reset();
    }

    bool ok = renderer->ok;
    int* list = nullptr;
    decoder.GetPageList(&list);
    const auto pages = renderer->store.Pages();
    // The count is compared before the entries, as std::equal reads as many from the list as the
    // store has pages.
    ok = ok && list && list[0] == static_cast<int>(pages.size()) && std::equal(pages.begin(), pages.end(), list + 1);
    ok = ok && std::is_sorted(pages.begin(), pages.end());
    decoder.FreePageList(list);
    for (int page : pages) {
        const auto stored = renderer->store.Latest(page);
        if (!stored)
            return false;
        const auto text = teletext::PageText(*stored);
        ok = ok && text.size() == static_cast<std::size_t>(kTeletextShownRows);
        // Lines are measured in characters, since one character may take several bytes.
        for (const auto& line : text)
            ok = ok && CodePoints(line) == kTeletextColumns;
    }
    return ok;
}

}  // namespace pravix::fuzz
