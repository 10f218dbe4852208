/*
 * Offers the page store and the painter through a COM-style interface that answers in HRESULTs.
 * Rows go straight into the store, DrawPage paints the latest subpage into the caller's bitmap,
 * and SavePage writes the page drawn last. The renderer's lock covers the drawing state and the
 * page lists, while the store has its own mutex, taken inside it. Rows can therefore arrive while
 * a page is being painted or saved.
 */
#include "platform/outside/teletext/TeletextRenderer.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/outside/teletext/TeletextPageFile.h"
#include "platform/outside/teletext/TeletextPainter.h"

#include <QImage>

#include <new>

namespace teletext {

HRESULT CTeletextRenderer::CreateInstance(REFIID iid, void** object)
{
    return com::CreateComObject<CTeletextRenderer>(iid, object);
}

// Frees the lists that callers never gave back, so their pointers become invalid with the
// renderer.
CTeletextRenderer::~CTeletextRenderer()
{
    for (int* list : lists_)
        delete[] list;
}

HRESULT CTeletextRenderer::AttachDC(HDC dc)
{
    std::scoped_lock lock(lock_);
    attached_ = dc;
    return S_OK;
}

HRESULT CTeletextRenderer::PutRow(const TeletextPageRecord* record, int row)
{
    if (!record)
        return E_POINTER;
    // The store keeps itself consistent; the renderer's lock is for drawing and saving.
    return store_.PutRow(*record, row) ? S_OK : E_INVALIDARG;
}

HRESULT CTeletextRenderer::DrawPage(int page, int, HDC dc, int)
{
    if (!dc)
        return E_POINTER;
    if (page < kTeletextFirstPage || page > kTeletextLastPage)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    CDC target;
    // The wrapper just borrows the caller's context. Each way out from here detaches it, so that
    // its destructor does not dispose of a handle owned by the caller.
    target.Attach(dc);
    CBitmap* bitmap = target.GetCurrentBitmap();
    const CSize size = bitmap ? bitmap->GetSize() : CSize();
    // A new memory context holds a 1 by 1 bitmap, so that size counts as nothing selected.
    if (size.cx <= 1 || size.cy <= 1) {
        target.Detach();
        return E_UNEXPECTED;  // no page bitmap selected into the context
    }
    QImage image(size.cx, size.cy, QImage::Format_RGB32);
    // Latest returns a copy, so painting does not hold up PutRow.
    if (const auto stored = store_.Latest(page))
        PaintPage(image, *stored);
    else
        PaintMissingPage(image, page);
    CBitmap picture;
    picture.Attach(platform::ui::BitmapFromImage(image));
    CDC source;
    source.CreateCompatibleDC(&target);
    CBitmap* previous = source.SelectObject(&picture);
    const BOOL copied = target.BitBlt(0, 0, size.cx, size.cy, &source, 0, 0, SRCCOPY);
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a context.
    source.SelectObject(previous);
    target.Detach();
    if (!copied)
        return E_FAIL;
    // Reached after a successful copy, so a failed draw leaves SavePage on the earlier page. A
    // page shown as missing counts as drawn too.
    lastDrawn_ = page;
    return S_OK;
}

HRESULT CTeletextRenderer::SavePage(LPCOLESTR path)
{
    if (!path)
        return E_POINTER;
    const std::string name = platform::text::Utf16ToUtf8(std::u16string_view(path));
    if (name.empty())
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    if (lastDrawn_ < 0)
        return E_FAIL;
    StoredPage page;
    // This reads the store again, so the file may hold rows newer than the picture. If the page is
    // gone, for instance after Reset, a blank page with its number is saved.
    if (const auto stored = store_.Latest(lastDrawn_)) {
        page = *stored;
    } else {
        page.page = lastDrawn_;
        for (auto& row : page.rows)
            row.fill(0x20);
    }
    if (!WritePageFile(platform::paths::Resolve(name), page)) {
        platform::OutputDebugString("TeletextRenderer: cannot write the page file " + name);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CTeletextRenderer::GetPageList(int** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    std::scoped_lock lock(lock_);
    const std::vector<int> pages = store_.Pages();
    // The first element is the count, and the page numbers follow it. Pages 0x100 and 0x1AF give
    // {2, 256, 431}; an empty store gives a list of a single 0.
    int* out = new (std::nothrow) int[pages.size() + 1];
    if (!out)
        return E_OUTOFMEMORY;
    out[0] = static_cast<int>(pages.size());
    std::copy(pages.begin(), pages.end(), out + 1);
    // Recorded so that FreePageList can recognise the pointer and the destructor can free it.
    lists_.insert(out);
    *list = out;
    return S_OK;
}

// The caller must not use the list afterwards. Giving it back twice fails with E_INVALIDARG, since
// the first call removed it from lists_.
HRESULT CTeletextRenderer::FreePageList(int* list)
{
    std::scoped_lock lock(lock_);
    // Only lists this renderer handed out are taken back.
    if (!list || !lists_.erase(list))
        return E_INVALIDARG;
    delete[] list;
    return S_OK;
}

HRESULT CTeletextRenderer::Reset()
{
    std::scoped_lock lock(lock_);
    // Empties the store alone: lists already handed out stay valid, and the last drawn page number
    // is kept.
    store_.Clear();
    return S_OK;
}

}  // namespace teletext
