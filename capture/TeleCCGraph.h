// The TeleCCGraph object of NXCapture (CTeleCCGraph behind ITeleCCGraph): analog teletext or
// closed captions of an analog capture device, drawn by the system's VBI codec into a video
// window. Its graph stands beside the capture graph, on the same capture device:
//
//   [713x card only: "713x BDA Analog Xbar" out 0 -> capture in 0]
//   capture VBI output (out 2 on the card, out 1 on the USB box) -> VBI codec -> "Video Mix Render9"
//
// The codec follows the capture decoder's TV format: "WST Codec" for PAL and SECAM (pages
// through IAMWstDecoder), "CC Decoder" for NTSC (IAMLine21Decoder; the page methods answer
// E_FAIL).
//
// Threads: apartment threaded, called from the main window's UI thread only.
#pragma once

#include "capture/NXCaptureDispatch.h"
#include "capture/CaptureGraphBase.h"
#include "capture/NXCapture.h"

#include "platform/com/AutomationServer.h"
#include "platform/dshow/VbiInterfaces.h"

namespace nxcapture {

// The VBI types (m_nVbiType) and their codecs' names (fixed 50-character entries).
inline constexpr int kVbiTypeWst = 0;
inline constexpr int kVbiTypeClosedCaption = 1;
inline constexpr int kVbiTypeNabts = 2;
inline constexpr std::size_t kVbiCodecNameChars = 50;
inline constexpr char kVbiCodecNames[3][kVbiCodecNameChars] = {"WST Codec", "CC Decoder", "NABTS/FEC VBI Codec"};
inline constexpr const char* kTeleCCRendererName = "Video Mix Render9";

class CTeleCCGraphBuilder : public CCaptureGraphBase {
public:
    CTeleCCGraphBuilder();
    ~CTeleCCGraphBuilder() override;

    // Builds the graph for the capture device `name`; `type` is the VBI type when the
    // device's TV format cannot be read. A graph that stands from an earlier build is
    // cleared first. A build that fails leaves what it made until ClearTeleCCGraph.
    HRESULT BuildTeleCCGraph(const char* name, LONG type);
    // Stops and lets the graph and the decoders go (state 3).
    HRESULT ClearTeleCCGraph();

    IAMWstDecoder* WstDecoder() const { return m_pWstDecoder.Get(); }
    IAMLine21Decoder* Line21Decoder() const { return m_pLine21Decoder.Get(); }
    int VbiType() const { return m_nVbiType; }
    DWORD RotRegistration() const { return m_dwRotRegister; }

protected:
    // Registers the graph in the running object table into m_dwRotRegister.
    virtual HRESULT AddToRot();

private:
    ComPtr<IAMWstDecoder> m_pWstDecoder;
    ComPtr<IAMLine21Decoder> m_pLine21Decoder;
    int m_nVbiType = kVbiTypeWst;
    DWORD m_dwRotRegister = 0;
};

class CTeleCCGraph final : public com::ComObject<CTeleCCGraph, com::AutomationDispatch<ITeleCCGraph>> {
public:
    CTeleCCGraph();
    ~CTeleCCGraph() override;

    HRESULT BuildTeleCCGraph(BSTR bstrName, LONG lType) override;
    HRESULT ClearTeleCCGraph() override;
    HRESULT RunGraph() override;
    HRESULT SetVideoWindow(HWND hWinPreview) override;
    HRESULT SetWindowPosition(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) override;
    HRESULT SetHoldPage(LONG bHoldPage) override;
    HRESULT SetAnswerMode(LONG bAnswer) override;
    HRESULT SetCurrentPage(_AM_WST_PAGE2 WstPage) override;
    HRESULT SetDrawBackgroundMode(LONG Mode) override;
    HRESULT SetRedrawAlways(LONG bOption) override;
    HRESULT SetBackgroundColor(ULONG dwPhysColor) override;
    HRESULT GetCurrentPage(_AM_WST_PAGE2* pWstPage) override;

    // For tests and diagnostics.
    CTeleCCGraphBuilder* Builder() const { return m_pBuilder.get(); }

private:
    com::ModuleObjectCount counted_;
    std::unique_ptr<CTeleCCGraphBuilder> m_pBuilder;
};

}  // namespace nxcapture
