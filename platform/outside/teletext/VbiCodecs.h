// The system's VBI codecs (AM_KSCATEGORY_VBICODEC), as the analog teletext graph finds them
// by name: "WST Codec" shows World System Teletext pages of a 625-line picture's VBI, "CC
// Decoder" the line-21 captions of a 525-line one. Each takes the capture device's raw VBI
// lines (one frame per sample), slices them with libzvbi, decodes and draws with libzvbi,
// and gives a 640 x 480 RGB32 picture per frame: the page on show, or the caption channel.
//
// Threads: frames arrive on the streaming thread, the decoder interfaces are called from any
// other; one lock keeps them apart.
#pragma once

#include "platform/dshow/Transform.h"
#include "platform/dshow/VbiInterfaces.h"
#include "platform/outside/teletext/VbiSlicer.h"
#include "platform/outside/teletext/ZvbiPages.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <optional>

namespace platform::outside {
inline constexpr CLSID kClsidWstCodec = MakeGuid("F8DE5227-CD06-420A-B780-2DF2605C7035");
inline constexpr CLSID kClsidCcDecoder = MakeGuid("BD360EC3-133F-49BB-9FA8-FA867197C4BA");
inline constexpr const char* kNameWstCodec = "WST Codec";
inline constexpr const char* kNameCcDecoder = "CC Decoder";
}  // namespace platform::outside

namespace teletext {

inline constexpr int kVbiPictureWidth = 640;
inline constexpr int kVbiPictureHeight = 480;

class CVbiCodec : public CTransformFilter {
public:
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT StopStreaming() override;

protected:
    CVbiCodec(const char* name, REFCLSID clsid, int frameLines);
    // What the picture shows now (null: black); under the lock.
    virtual std::optional<QImage> Draw() = 0;
    // Whether the lines just decoded changed what Draw shows; under the lock.
    virtual bool Changed(const std::vector<PageRef>& completed) = 0;
    void Redraw() { dirty_ = true; }

    std::mutex lock_;
    ZvbiPages pages_;

private:
    const int frameLines_;
    std::unique_ptr<VbiSlicer> slicer_;
    QImage picture_;  // the output picture as last drawn, bottom-up RGB32
    bool dirty_ = true;
};

class CWstCodec final : public CVbiCodec, public IAMWstDecoder {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CWstCodec();

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetCurrentPage(AM_WST_PAGE* page) override;
    HRESULT SetCurrentPage(AM_WST_PAGE page) override;
    HRESULT GetHoldPage(BOOL* hold) override;
    HRESULT SetHoldPage(BOOL hold) override;
    HRESULT GetAnswerMode(BOOL* answer) override;
    HRESULT SetAnswerMode(BOOL answer) override;
    HRESULT GetDrawBackgroundMode(AM_WST_DRAWBGMODE* mode) override;
    HRESULT SetDrawBackgroundMode(AM_WST_DRAWBGMODE mode) override;

    // The rows of the page on show (nullopt while it has not come).
    std::optional<std::vector<std::string>> PageText();

protected:
    std::optional<QImage> Draw() override;
    bool Changed(const std::vector<PageRef>& completed) override;

private:
    int page_ = 0x100;
    int subpage_ = 0;  // asked for; 0: the newest
    int heldSubpage_ = -1;
    bool hold_ = false;
    bool answer_ = false;
    AM_WST_DRAWBGMODE background_ = AM_WST_DRAWBGMODE_Opaque;
};

class CCcDecoder final : public CVbiCodec, public IAMLine21Decoder {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CCcDecoder();

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetCurrentService(AM_LINE21_CCSERVICE* service) override;
    HRESULT SetCurrentService(AM_LINE21_CCSERVICE service) override;
    HRESULT GetServiceState(AM_LINE21_CCSTATE* state) override;
    HRESULT SetServiceState(AM_LINE21_CCSTATE state) override;
    HRESULT GetDrawBackgroundMode(AM_LINE21_DRAWBGMODE* mode) override;
    HRESULT SetDrawBackgroundMode(AM_LINE21_DRAWBGMODE mode) override;

    // The caption rows of the service on show (nullopt while none has come).
    std::optional<std::vector<std::string>> CaptionText();

protected:
    std::optional<QImage> Draw() override;
    bool Changed(const std::vector<PageRef>& completed) override;

private:
    int Channel() const;

    AM_LINE21_CCSERVICE service_ = AM_L21_CCSERVICE_Caption1;
    AM_LINE21_CCSTATE state_ = AM_L21_CCSTATE_On;
    AM_LINE21_DRAWBGMODE background_ = AM_L21_DRAWBGMODE_Opaque;
};

}  // namespace teletext
