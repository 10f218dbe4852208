// CFilterTvTuner: the tuner and TV sound through the kernel-streaming TV tuner and TV audio
// filters of the device's own driver, for the boards whose tuner is not reached over the
// card's I2C bus (the USB TV boxes and the boards of the 713x BDA analog driver). It finds the
// two filters by friendly name, holds them in a private filter graph that never runs (so that
// their drivers stay open), tunes through the tuner property set and switches the sound with
// IAMTVAudio. It is the TV-audio control itself and carries an inner tuner control, so the
// tuner server uses it as it uses the chip drivers.
//
// Thread: the tuner server's.
#pragma once

#include "tuner/ChipTvAudio.h"
#include "tuner/CountryTable.h"
#include "tuner/TunerControl.h"

#include "platform/com/Com.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Interfaces.h"
#include "platform/ks/TvTunerInterfaces.h"

#include <memory>

// The filter graph paths of the tuner server.
inline constexpr LONG kTunerPathMiniUsbBox = 2;
inline constexpr LONG kTunerPathUsbTvBox = 4;
inline constexpr LONG kTunerPath713xBda = 5;

// The friendly names each path looks for.
struct TunerFilterNames {
    const char* tuner;
    const char* audio;
};
// Null for a path that has none.
const TunerFilterNames* TunerFilterNamesOfPath(LONG path);

// The tuner standard number the driver takes for a TVStandard bit.
DWORD ModeBitsToKsStandard(int standard);

class CFilterTvTuner final : public CTvAudioControl {
public:
    explicit CFilterTvTuner(CCountryTable* countries);
    ~CFilterTvTuner() override;

    // Creates the graph and adds the path's tuner and audio filters as "TVTuner" and
    // "TVAudio"; stops at the first step that fails (the object then has no filters and every
    // tune or audio call fails).
    HRESULT BuildTunerGraph(LONG path);
    // The first device of `category` whose friendly name equals `name` (without regard to
    // case; "M9205 TvTuner" and "M9205 TvAudio" also find "TVBOX TvTuner" and "TVBOX TvAudio"),
    // bound into `*out`. A failure whenever no filter came out: E_FAIL for an empty category
    // or no match, else the failing call's result. Shows a message box when the enumerators
    // cannot be made or the device does not bind.
    static HRESULT FindFilterByName(REFCLSID category, const char* name, IBaseFilter** out);
    // Takes the filters out of the graph and releases them, the tuner interface and the
    // graph. The destructor releases what is left (the audio interface), each reference once.
    void TearDown();

    // The inner tuner control: tunes through the tuner property set; has no power control.
    CTunerControl* Tuner();
    // The private graph, for inspection (null before BuildTunerGraph and after TearDown).
    IGraphBuilder* Graph() const { return m_pGraph.Get(); }

    int SetAudioFormat(int format) override;
    int GetAudioFormat() override;
    int IsSupportAudioFormat(int format) override;
    void RestartAudio() override {}
    int Init() override;
    int SetStandard(int) override { return 1; }

private:
    class CInnerTuner;
    friend class CInnerTuner;

    std::unique_ptr<CInnerTuner> m_pTuner;
    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IBaseFilter> m_pAudioFilter;
    ComPtr<IBaseFilter> m_pTunerFilter;
    ComPtr<IAMTVTuner> m_pTvTuner;
    ComPtr<IAMTVAudio> m_pTvAudio;
    CCountryTable* m_pCountries;
};
