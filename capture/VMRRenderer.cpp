/*
 * Puts a Video Mixing Renderer into a filter graph, blends a bitmap over its picture and saves the
 * picture as a BMP. Create obtains the filter with its video and mixer interfaces, and the drawing
 * and snapshot methods work through these until Teardown drops them. Each of those methods answers
 * E_FAIL while the interface it needs is absent.
 */
#include "capture/VMRRenderer.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <cstring>
#include <filesystem>

namespace nxcapture {

namespace {

constexpr COLORREF kTransparentWhite = 0xFFFFFF;

}  // namespace

CVMRRenderer::CVMRRenderer() = default;
CVMRRenderer::~CVMRRenderer() = default;

HRESULT CVMRRenderer::Create(IGraphBuilder* graph)
{
    if (m_pVmr)
        return E_FAIL;
    if (!graph)
        return E_POINTER;
    ComPtr<IBaseFilter> vmr;
    HRESULT hr = vmr.CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC);
    if (FAILED(hr))
        return hr;
    hr = graph->AddFilter(vmr, platform::text::Utf8ToUtf16(kVmrFilterName).c_str());
    if (FAILED(hr))
        return hr;
    // Nothing is kept until the filter is in the graph, so after a failure above Create can be
    // called again. If only the last query below fails, the renderer is already held and Teardown
    // must come first.
    m_pVmr = vmr;
    m_pBasicVideo = vmr.As<IBasicVideo>();
    if (auto config = vmr.As<IVMRFilterConfig>()) {
        config->SetRenderingPrefs(0);
        // Mixing mode: the bitmap of the on-screen display needs it.
        config->SetNumberOfStreams(1);
    }
    if (auto mixer = vmr.As<IVMRMixerControl>()) {
        DWORD prefs = 0;
        if (SUCCEEDED(mixer->GetMixingPrefs(&prefs))) {
            // The filtering modes are alternatives, so the bilinear bit goes before the point bit
            // is set; the other preferences stay as read.
            prefs &= ~MixerPref_BiLinearFiltering;
            prefs |= MixerPref_PointFiltering;
            mixer->SetMixingPrefs(prefs);
        }
    }
    return vmr.QueryInterface(&m_pMixerBitmap);
}

HRESULT CVMRRenderer::Teardown(IGraphBuilder* graph)
{
    if (!m_pVmr)
        return E_FAIL;
    m_pBasicVideo = nullptr;
    // Must run while the mixer interface is still held, since ClearVMR does nothing without it.
    ClearVMR();
    m_pMixerBitmap = nullptr;
    if (graph)
        graph->RemoveFilter(m_pVmr);
    m_pVmr = nullptr;
    return S_OK;
}

HRESULT CVMRRenderer::DrawDCToVMR(HDC hdc, RECT src, NORMALIZEDRECT dest)
{
    if (!m_pMixerBitmap)
        return E_FAIL;
    VMRALPHABITMAP bitmap;
    bitmap.dwFlags = VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY;
    bitmap.hdc = hdc;
    bitmap.pDDS = nullptr;
    bitmap.rSrc = src;
    bitmap.rDest = dest;
    bitmap.fAlpha = 1.0f;
    bitmap.clrSrcKey = kTransparentWhite;
    return m_pMixerBitmap->SetAlphaBitmap(&bitmap);
}

HRESULT CVMRRenderer::ClearVMR()
{
    if (!m_pMixerBitmap)
        return E_FAIL;
    VMRALPHABITMAP bitmap;
    bitmap.dwFlags = VMRBITMAP_DISABLE;
    return m_pMixerBitmap->SetAlphaBitmap(&bitmap);
}

HRESULT CVMRRenderer::SaveSnapshotBitmap(const char* fileName)
{
    if (!m_pBasicVideo)
        return E_FAIL;
    if (!fileName || !*fileName)
        return E_INVALIDARG;
    LONG size = 0;
    // Without a buffer the call only reports how many bytes the picture needs.
    HRESULT hr = m_pBasicVideo->GetCurrentImage(&size, nullptr);
    if (FAILED(hr))
        return hr;
    if (size <= 0)
        return E_FAIL;
    std::vector<std::uint8_t> dib(static_cast<std::size_t>(size));
    hr = m_pBasicVideo->GetCurrentImage(&size, dib.data());
    if (FAILED(hr))
        return hr;
    // The second call may report fewer bytes than were allocated; the surplus is cut off before
    // conversion.
    dib.resize(std::min(dib.size(), static_cast<std::size_t>(std::max<LONG>(size, 0))));
    auto file = BitmapFileFromPackedDib(dib);
    if (!file)
        return E_FAIL;

    const std::filesystem::path target = platform::paths::Resolve(fileName);
    std::string error;
    if (!platform::files::WriteAtomically(target, *file, &error)) {
        platform::OutputDebugString("CVMRRenderer::SaveSnapshotBitmap(): " + target.string() + ": " + error);
        // An existing parent directory means the write itself was refused; otherwise the path is
        // reported as missing.
        std::error_code ec;
        return HRESULT_FROM_WIN32(std::filesystem::is_directory(target.parent_path(), ec) ? ERROR_ACCESS_DENIED
                                                                                       : ERROR_PATH_NOT_FOUND);
    }
    return hr;
}

}  // namespace nxcapture
