// The video renderer of the capture and playback graphs: the Video Mixing Renderer 7 in
// windowed mode (driven through the graph's IVideoWindow) and in mixing mode, so that the
// main window can blend its on-screen display over the video; and snapshots of the current
// picture as BMP files.
//
// Not thread-safe: used from the apartment of the graph that owns it.
#pragma once

#include "capture/SnapshotFile.h"

#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/filters/VmrInterfaces.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nxcapture {

inline constexpr const char* kVmrFilterName = "Video Mixing Renderer 7";

class CVMRRenderer {
public:
    CVMRRenderer();
    virtual ~CVMRRenderer();
    CVMRRenderer(const CVMRRenderer&) = delete;
    CVMRRenderer& operator=(const CVMRRenderer&) = delete;

    // Makes the renderer and adds it to `graph`; E_FAIL when one exists already.
    HRESULT Create(IGraphBuilder* graph);
    // Takes the renderer out of `graph` and lets it go; E_FAIL when there is none.
    HRESULT Teardown(IGraphBuilder* graph);
    // Blends the bitmap selected into `hdc` (inside `src`) over the video at `dest`; white
    // pixels are transparent. The renderer copies the pixels during the call.
    HRESULT DrawDCToVMR(HDC hdc, RECT src, NORMALIZEDRECT dest);
    HRESULT ClearVMR();
    // Writes the picture on show to `fileName` (a program path) as a .bmp file.
    HRESULT SaveSnapshotBitmap(const char* fileName);

    IBaseFilter* Filter() const { return m_pVmr.Get(); }

private:
    ComPtr<IBaseFilter> m_pVmr;
    ComPtr<IBasicVideo> m_pBasicVideo;
    ComPtr<IVMRMixerBitmap> m_pMixerBitmap;
};

}  // namespace nxcapture
