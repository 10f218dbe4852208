#include "capture/VMRRenderer.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/dshow/Formats.h"

#include <cstring>
#include <filesystem>

namespace nxcapture {

namespace {

constexpr std::uint16_t kBitmapFileType = 0x4D42;  // "BM"
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kColourEntryBytes = 4;
constexpr std::size_t kBitFieldMaskBytes = 3 * 4;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitFields = 3;
constexpr int kMaxPaletteBits = 8;
constexpr COLORREF kTransparentWhite = 0xFFFFFF;

bool IsBitmapBitCount(WORD bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BitmapFileFromPackedDib(std::span<const std::uint8_t> packedDib)
{
    BITMAPINFOHEADER header;
    if (packedDib.size() < sizeof header)
        return std::nullopt;
    std::memcpy(&header, packedDib.data(), sizeof header);
    if (header.biSize < sizeof header || header.biSize > packedDib.size() || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN || !IsBitmapBitCount(header.biBitCount))
        return std::nullopt;

    // The colour table the picture holds: the colours it says it uses, or a full palette
    // for 8 bits and fewer; uncompressed bit-field pictures with the plain header carry
    // their three masks in front of it.
    std::uint64_t colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= kMaxPaletteBits)
        colours = std::uint64_t(1) << header.biBitCount;
    std::uint64_t tableBytes = colours * kColourEntryBytes;
    if (header.biCompression == kBiBitFields && header.biSize == sizeof header)
        tableBytes += kBitFieldMaskBytes;

    std::uint64_t imageBytes = header.biSizeImage;
    if (imageBytes == 0) {
        if (header.biCompression != kBiRgb && header.biCompression != kBiBitFields)
            return std::nullopt;
        const std::uint64_t rowBytes = ((std::uint64_t(header.biWidth) * header.biBitCount + 31) / 32) * 4;
        imageBytes = rowBytes * static_cast<std::uint64_t>(header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight);
    }
    const std::uint64_t dibBytes = std::uint64_t(header.biSize) + tableBytes + imageBytes;
    if (dibBytes > packedDib.size() || kFileHeaderBytes + dibBytes > UINT32_MAX)
        return std::nullopt;

    std::vector<std::uint8_t> file;
    file.reserve(kFileHeaderBytes + dibBytes);
    PutLe(file, kBitmapFileType, 2);
    PutLe(file, kFileHeaderBytes + dibBytes, 4);  // bfSize
    PutLe(file, 0, 2);                             // bfReserved1
    PutLe(file, 0, 2);                             // bfReserved2
    PutLe(file, kFileHeaderBytes + header.biSize + tableBytes, 4);  // bfOffBits
    file.insert(file.end(), packedDib.begin(), packedDib.begin() + static_cast<std::ptrdiff_t>(dibBytes));
    return file;
}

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
    HRESULT hr = m_pBasicVideo->GetCurrentImage(&size, nullptr);
    if (FAILED(hr))
        return hr;
    if (size <= 0)
        return E_FAIL;
    std::vector<std::uint8_t> dib(static_cast<std::size_t>(size));
    hr = m_pBasicVideo->GetCurrentImage(&size, dib.data());
    if (FAILED(hr))
        return hr;
    dib.resize(std::min(dib.size(), static_cast<std::size_t>(std::max<LONG>(size, 0))));
    auto file = BitmapFileFromPackedDib(dib);
    if (!file)
        return E_FAIL;

    const std::filesystem::path target = platform::paths::Resolve(fileName);
    std::string error;
    if (!platform::files::WriteAtomically(target, *file, &error)) {
        platform::OutputDebugString("CVMRRenderer::SaveSnapshotBitmap(): " + target.string() + ": " + error);
        std::error_code ec;
        return HRESULT_FROM_WIN32(std::filesystem::is_directory(target.parent_path(), ec) ? ERROR_ACCESS_DENIED
                                                                                       : ERROR_PATH_NOT_FOUND);
    }
    return hr;
}

}  // namespace nxcapture
