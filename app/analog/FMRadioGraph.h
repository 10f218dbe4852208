// CFMRadioGraph: FM radio through a graph around the board's capture filter. The sound comes
// from the capture filter's audio pin (boards with direct chip access) or from the board's
// audio capture device (boards without), goes through an Infinite Pin Tee "InfTeeAudio" to
// the default audio renderer, and can be recorded behind a second tee output:
//   tee -> [compressor] -> WAV/MP3 sink (Trellim) -> sample counter -> File Writer.
// With direct chip access (g_bNoChipAccess clear) the graph tunes the card's tuner itself
// through the main program's tuner-chip classes and reads the FM level and lock from the
// capture chip's registers; without, it tunes through the capture driver's TV tuner filter.
//
// Every operation returns 1 (or S_OK) on success and 0 (or a failure HRESULT) otherwise; the
// set-up steps name their failure in a message box.
//
// Threads: the owner's (the UI thread). The FM scan dialog's worker calls Tune, GetSignalLevel,
// IsStationLocked and InitFmChip while the owner leaves the object alone. The constructor
// initialises COM as a single-threaded apartment on the constructing thread, the destructor
// balances it.
#pragma once

#include "app/analog/AnalogTunerChip.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/ks/TvTunerInterfaces.h"
#include "platform/outside/SampleCounterApi.h"
#include "tuner/KSDeviceAccess.h"

#include <memory>
#include <optional>
#include <string>

// The record types of StartRecord.
enum FmRecordType : int {
    FM_RECORD_WAV = 0,
    FM_RECORD_ADPCM = 1,
    FM_RECORD_MP3 = 2,
};

// Capture-chip registers of the FM path.
inline constexpr DWORD kFmChipSetupRegister = 0x42C;
inline constexpr DWORD kFmChipSetupValue = 0x729555;
inline constexpr DWORD kFmSoundStandardRegister = 0x454;
inline constexpr DWORD kFmLevelRegister = 0x420;
inline constexpr DWORD kFmStatusRegister = 0x528;
inline constexpr DWORD kFmLockBit = 1u << 11;

class CFMRadioGraph {
public:
    CFMRadioGraph();
    virtual ~CFMRadioGraph();
    CFMRadioGraph(const CFMRadioGraph&) = delete;
    CFMRadioGraph& operator=(const CFMRadioGraph&) = delete;

    // The listening graph; 1 on success, 0 after a failure (the graph is then taken down).
    int BuildGraph();
    int Run();
    // Running: pause, then stop when ready; paused: stop. Clears the running flag.
    int Stop();
    // Puts the tuner back to TV mode, removes and releases every filter and interface; with
    // direct chip access sets GPIO bit 21 in the mode and the level register. 1.
    int TearDown();
    // IAMTVTuner put_Mode (1 TV, 2 FM radio).
    HRESULT SetTunerMode(long mode);
    // IBasicAudio put_Volume (hundredths of a dB); E_NOINTERFACE without a graph.
    HRESULT SetVolume(long level);
    int Tune(unsigned frequencyHz);
    int InitFmChip();
    int IsStationLocked();
    // The capture chip's FM level register (lower for a stronger field); 0 without chip access.
    unsigned GetSignalLevel();
    int IsRunning() const { return m_bRunning ? 1 : 0; }
    int SelectAudioInput(long mode);
    // Adds the recording chain for `baseName` + ".wav" (types 0 and 1) or ".mp3" (type 2); the
    // caller runs the graph again. S_OK, or the failure after the chain was taken down again.
    HRESULT StartRecord(const char* baseName, int type);
    void StopRecord();
    // The bytes the sample counter passed to the File Writer: the recording's audio.
    HRESULT GetRecordedBytes(LONGLONG* bytes);
    // Whether a filter of the running graph gave up with an error (EC_ERRORABORT: a File
    // Writer whose disk is full); the event is taken from the graph's queue.
    bool TakeAbortEvent(HRESULT* error = nullptr);

    // For the FM scan dialog and tests.
    bool HasDirectChipAccess() const { return m_pDevice != nullptr; }
    unsigned CurrentFrequency() const { return m_nFrequency; }
    int RecordType() const { return m_nRecordType; }
    CAnalogTunerChip* TunerChip() const { return m_pTunerChip.get(); }
    IGraphBuilder* Graph() const { return m_pGraph.Get(); }

private:
    HRESULT FindCaptureFilter();
    HRESULT FindAudioCaptureFilter();
    HRESULT ConnectSoundToTee();
    void FindCompressors();
    HRESULT CreateSink(IBaseFilter** sink);
    HRESULT LinkRecordChain(IBaseFilter* upstream, IBaseFilter* downstream, const char* failure);
    void SelectCompressorFormat();
    void RemoveFilter(ComPtr<IBaseFilter>& filter);
    void SetTvGpio();

    long m_nVolume = 0;
    bool m_bRunning = false;
    unsigned m_nFrequency = 0;
    int m_nRecordType = FM_RECORD_WAV;
    ComPtr<ICaptureGraphBuilder2> m_pBuilder;
    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IBaseFilter> m_pCapture;
    ComPtr<IBaseFilter> m_pAudioCapture;
    ComPtr<IAMCrossbar> m_pCrossbar;
    ComPtr<IAMTVTuner> m_pTvTuner;
    ComPtr<IAMTVAudio> m_pTvAudio;
    ComPtr<IBaseFilter> m_pTee;
    ComPtr<IMoniker> m_pPcmMoniker;
    ComPtr<IMoniker> m_pAdpcmMoniker;
    ComPtr<IMoniker> m_pMp3Moniker;
    ComPtr<IMoniker> m_pWmaMoniker;
    ComPtr<IBaseFilter> m_pCompressor;
    ComPtr<IBaseFilter> m_pSink;
    ComPtr<IBaseFilter> m_pFileWriter;
    ComPtr<IBaseFilter> m_pSampleCounter;
    std::unique_ptr<CKSDeviceAccess> m_pDevice;
    std::unique_ptr<CAnalogTunerChip> m_pTunerChip;
    bool m_bComInitialized = false;
};
