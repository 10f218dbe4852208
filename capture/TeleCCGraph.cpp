/*
 * Builds and controls a graph that takes the VBI output of a capture device through a VBI codec
 * into a video renderer. CTeleCCGraph is the outer object and forwards its calls to the
 * CTeleCCGraphBuilder it owns, which holds the graph, the filters and the decoder interfaces.
 * BuildTeleCCGraph has to succeed before the page calls can work, because it is what looks up the
 * decoder they use; without one they return E_FAIL. Clearing, rebuilding or destroying the builder
 * takes the graph down again.
 */
#include "capture/TeleCCGraph.h"

#include "capture/713xCaptureGraph.h"
#include "capture/Capture.h"
#include "capture/GraphHelpers.h"

#include "platform/dshow/Uuids.h"

namespace nxcapture {

namespace {

// Output pins of the capture filter that carry the VBI lines.
constexpr int kCardVbiOutput = 2;
constexpr int kBoxVbiOutput = 1;

// AnalogVideo_NTSC_M (1) to AnalogVideo_NTSC_433 (4).
bool IsNtscFormat(LONG format)
{
    // AnalogVideo_PAL_B (0x10), for example, lies above the range and is not NTSC.
    return format >= AnalogVideo_NTSC_M && format <= AnalogVideo_NTSC_433;
}

}  // namespace

// ---- CTeleCCGraphBuilder -------------------------------------------------------------------

CTeleCCGraphBuilder::CTeleCCGraphBuilder() = default;

CTeleCCGraphBuilder::~CTeleCCGraphBuilder()
{
    // Also takes down what a build that failed halfway has left, while the members are still held.
    ClearTeleCCGraph();
}

HRESULT CTeleCCGraphBuilder::AddToRot()
{
    // The registration number is kept for ClearTeleCCGraph, which takes zero to mean not
    // registered.
    return AddGraphToRot(m_pGraph, &m_dwRotRegister);
}

// Finds the devices, adds the filters, connects them and looks up the decoder. A failing step
// returns at once without undoing the earlier ones; what they made stays held until the graph is
// cleared, and m_nState becomes kGraphInitialised only at the very end.
HRESULT CTeleCCGraphBuilder::BuildTeleCCGraph(const char* name, LONG type)
{
    // A graph standing from an earlier build goes first: it holds the capture device.
    if (m_pGraph)
        ClearTeleCCGraph();

    HRESULT hr = MakeGraph();
    if (FAILED(hr))
        return hr;
    hr = InitCapDevice(name, true);
    if (FAILED(hr))
        return hr;
    if (!m_pVideoCapture)
        return E_FAIL;
    hr = m_pGraph->AddFilter(m_pVideoCapture, Wide(name).c_str());
    if (FAILED(hr))
        return hr;
    // RenderStream and FindInterface below work on the graph set here, so this has to come before
    // them.
    hr = m_pCGBuilder2->SetFiltergraph(m_pGraph);
    if (FAILED(hr))
        return hr;

    // A USB box is built without a crossbar and delivers VBI on output 1; other devices need the
    // crossbar and use output 2.
    m_nCaptureBoxMode = IsUsbBoxDeviceName(name ? name : "") ? kCaptureBoxModeUsbBox : 0;
    const bool box = m_nCaptureBoxMode == kCaptureBoxModeUsbBox;
    ComPtr<IBaseFilter> crossbar;
    if (!box) {
        hr = FindDevice(AM_KSCATEGORY_CROSSBAR, DeviceRule::Crossbar, k713xCrossbarName, &crossbar);
        if (FAILED(hr) || !crossbar) {
            EventLogPrintf("Build TeleCC Graph: no crossbar");
            return E_FAIL;
        }
    }

    // The format reported by the device outranks the caller's type: AnalogVideo_NTSC_M (1) selects
    // closed captions even if type asks for something else. The type counts only when the format
    // can't be read.
    LONG format = 0;
    if (SUCCEEDED(GetTVFormat(&format)))
        m_nVbiType = IsNtscFormat(format) ? kVbiTypeClosedCaption : kVbiTypeWst;
    else
        m_nVbiType = static_cast<int>(type);

    ComPtr<IBaseFilter> codec;
    // The type may come straight from the caller, so it is checked against the table's range
    // before it is used as an index.
    const char* codecName = m_nVbiType >= 0 && m_nVbiType <= kVbiTypeNabts ? kVbiCodecNames[m_nVbiType] : "";
    if (FAILED(FindDevice(AM_KSCATEGORY_VBICODEC, DeviceRule::VbiCodec, codecName, &codec)) || !codec) {
        EventLogPrintf("Build TeleCC Graph: no VBI codec \"%s\"", codecName);
        return E_FAIL;
    }

    if (!box) {
        hr = m_pGraph->AddFilter(crossbar, Wide(k713xCrossbarName).c_str());
        if (FAILED(hr))
            return hr;
    }
    hr = m_pGraph->AddFilter(codec, Wide(codecName).c_str());
    if (FAILED(hr))
        return hr;

    int vbiOutput = kBoxVbiOutput;
    if (!box) {
        ComPtr<IPin> crossbarOut = GetOutPin(crossbar, 0);
        ComPtr<IPin> captureIn = GetInPin(m_pVideoCapture, 0);
        if (crossbarOut && captureIn)
            m_pGraph->Connect(crossbarOut, captureIn);
        vbiOutput = kCardVbiOutput;
    }
    ComPtr<IPin> vbiPin = GetOutPin(m_pVideoCapture, vbiOutput);

    ComPtr<IBaseFilter> renderer;
    hr = renderer.CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC);
    if (FAILED(hr))
        return hr;
    hr = m_pGraph->AddFilter(renderer, Wide(kTeleCCRendererName).c_str());
    if (FAILED(hr))
        return hr;
    if (!vbiPin)
        return E_FAIL;
    // The source is already a single pin, so no category or media type is needed to pick one. The
    // codec goes in between as the intermediate filter.
    hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, vbiPin.Get(), codec, renderer);
    if (FAILED(hr))
        return hr;

    // The registration only lets graph tools find the graph: the graph stands without it.
    if (FAILED(AddToRot())) {
        // Keeps ClearTeleCCGraph from removing a registration that was never made.
        m_dwRotRegister = 0;
        EventLogPrintf("Build TeleCC Graph: not in the running object table");
    }

    // Both are reset so that at most the one matching m_nVbiType is set. With closed captions
    // m_pWstDecoder stays null. The search runs downstream from the capture filter, and its result
    // does not decide whether the build succeeds.
    m_pWstDecoder = nullptr;
    m_pLine21Decoder = nullptr;
    if (m_nVbiType == kVbiTypeWst)
        m_pCGBuilder2->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, m_pVideoCapture, IAMWstDecoder::kIid,
                                     reinterpret_cast<void**>(&m_pWstDecoder));
    else if (m_nVbiType == kVbiTypeClosedCaption)
        m_pCGBuilder2->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, m_pVideoCapture, IAMLine21Decoder::kIid,
                                     reinterpret_cast<void**>(&m_pLine21Decoder));
    m_nState = kGraphInitialised;
    return S_OK;
}

HRESULT CTeleCCGraphBuilder::ClearTeleCCGraph()
{
    // The order matters: the graph is stopped, taken out of the running object table and its
    // window hidden while m_pGraph is still held, and only then are the interfaces dropped.
    StopQuiet();
    if (m_dwRotRegister) {
        RemoveGraphFromRot(m_dwRotRegister);
        m_dwRotRegister = 0;
    }
    HideVideoWindow();
    // The decoders belong to the graph's codec: they go with it.
    m_pWstDecoder = nullptr;
    m_pLine21Decoder = nullptr;
    m_pGraph = nullptr;
    m_pCGBuilder2 = nullptr;
    m_pVideoCapture = nullptr;
    m_nState = kGraphInitial;
    return S_OK;
}

// ---- CTeleCCGraph --------------------------------------------------------------------------

CTeleCCGraph::CTeleCCGraph() : counted_(Module()), m_pBuilder(std::make_unique<CTeleCCGraphBuilder>()) {}

// Destroying m_pBuilder runs the builder's destructor, which clears the graph.
CTeleCCGraph::~CTeleCCGraph() = default;

HRESULT CTeleCCGraph::BuildTeleCCGraph(BSTR bstrName, LONG lType)
{
    // The converted name lives in a local so that the pointer passed on stays valid for the whole
    // build.
    const std::string name = BstrToUtf8(bstrName);
    return m_pBuilder->BuildTeleCCGraph(name.c_str(), lType);
}

HRESULT CTeleCCGraph::ClearTeleCCGraph()
{
    return m_pBuilder->ClearTeleCCGraph();
}

HRESULT CTeleCCGraph::RunGraph()
{
    return m_pBuilder->RunQuiet();
}

HRESULT CTeleCCGraph::SetVideoWindow(HWND hWinPreview)
{
    return m_pBuilder->SetVideoWindowPos(hWinPreview);
}

HRESULT CTeleCCGraph::SetWindowPosition(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom)
{
    return m_pBuilder->SetWindowPosition(lLeft, lTop, lRight, lBottom);
}

HRESULT CTeleCCGraph::SetHoldPage(LONG bHoldPage)
{
    // There is a decoder only after a build that chose kVbiTypeWst and found one; the other page
    // calls check for it in the same way.
    IAMWstDecoder* decoder = m_pBuilder->WstDecoder();
    return decoder ? decoder->SetHoldPage(bHoldPage) : E_FAIL;
}

HRESULT CTeleCCGraph::SetAnswerMode(LONG bAnswer)
{
    IAMWstDecoder* decoder = m_pBuilder->WstDecoder();
    return decoder ? decoder->SetAnswerMode(bAnswer) : E_FAIL;
}

HRESULT CTeleCCGraph::SetCurrentPage(_AM_WST_PAGE2 WstPage)
{
    IAMWstDecoder* decoder = m_pBuilder->WstDecoder();
    if (!decoder)
        return E_FAIL;
    // The interface's structure is copied field by field into the decoder's own type. For
    // pucPageData only the pointer is copied, not the data behind it.
    AM_WST_PAGE page;
    page.dwPageNr = WstPage.dwPageNr;
    page.dwSubPageNr = WstPage.dwSubPageNr;
    page.pucPageData = WstPage.pucPageData;
    return decoder->SetCurrentPage(page);
}

HRESULT CTeleCCGraph::SetDrawBackgroundMode(LONG Mode)
{
    IAMWstDecoder* decoder = m_pBuilder->WstDecoder();
    return decoder ? decoder->SetDrawBackgroundMode(static_cast<AM_WST_DRAWBGMODE>(Mode)) : E_FAIL;
}

HRESULT CTeleCCGraph::SetRedrawAlways(LONG)
{
    // The call is accepted and ignored, so it succeeds even when no graph has been built.
    return S_OK;
}

HRESULT CTeleCCGraph::SetBackgroundColor(ULONG)
{
    // Has no effect either; the colour is dropped.
    return S_OK;
}

HRESULT CTeleCCGraph::GetCurrentPage(_AM_WST_PAGE2* pWstPage)
{
    // The decoder is checked before the pointer, so a null pWstPage gives E_FAIL rather than
    // E_POINTER while there is no decoder.
    IAMWstDecoder* decoder = m_pBuilder->WstDecoder();
    if (!decoder)
        return E_FAIL;
    if (!pWstPage)
        return E_POINTER;
    // The caller's values go in first, so the decoder sees the page numbers and the buffer pointer
    // passed to this call. All three fields are copied back whatever the result, so a failed call
    // returns whatever the decoder left in them.
    AM_WST_PAGE page;
    page.dwPageNr = pWstPage->dwPageNr;
    page.dwSubPageNr = pWstPage->dwSubPageNr;
    page.pucPageData = pWstPage->pucPageData;
    const HRESULT hr = decoder->GetCurrentPage(&page);
    pWstPage->dwPageNr = page.dwPageNr;
    pWstPage->dwSubPageNr = page.dwSubPageNr;
    pWstPage->pucPageData = page.pucPageData;
    return hr;
}

}  // namespace nxcapture
