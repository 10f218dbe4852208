// A stand-in for the capture server's PlayBack object (IPlayBack) in the main window's tests:
// it plays whatever it is given and keeps what it was asked. The class counts the objects it
// made and can make the open or the play fail (a buffer the server cannot open shows first in
// Play); each object keeps its seeks, its duration and the on-screen text mixed into it.
#pragma once

#include "capture/NXCapture.h"
#include "platform/com/Com.h"
#include "platform/ui/Gdi.h"
#include "tests/harness/Testing.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

namespace mainwindowtest {

class PlayBackStandIn final : public IPlayBack {
public:
    // Of the objects the class made.
    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> created{0};
    static inline std::atomic<int> opened{0};
    static inline HRESULT openResult = S_OK;
    static inline HRESULT playResult = S_OK;

    // What the object was asked.
    std::vector<LONGLONG> seeks;
    LONGLONG duration = 0;
    int mixed = 0;
    int cleared = 0;
    QImage mixedImage;
    RECT mixedRect{};
    _NormalizedRect mixedWhere{};

    // Counts and results as at the start.
    static void Reset()
    {
        created = 0;
        opened = 0;
        openResult = S_OK;
        playResult = S_OK;
    }
    // The class factory's creator.
    static HRESULT Create(REFIID iid, void** object)
    {
        ComPtr<PlayBackStandIn> standIn = Make();
        return standIn->QueryInterface(iid, object);
    }
    // An object a case hands to the main window itself.
    static ComPtr<PlayBackStandIn> Make()
    {
        auto* made = new PlayBackStandIn;
        made->AddRef();
        ComPtr<PlayBackStandIn> standIn;
        standIn.Attach(made);
        return standIn;
    }
    // Makes the stand-in the PlayBack class while the object lives, with the counts reset.
    [[nodiscard]] static std::unique_ptr<pravix::testing::ScopedBuiltinClass> UseAsPlayBackClass()
    {
        Reset();
        return std::make_unique<pravix::testing::ScopedBuiltinClass>(CLSID_PlayBack, &Create, "PlayBack stand-in");
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IUnknown::kIid && iid != IDispatch::kIid && iid != IPlayBack::kIid)
            return E_NOINTERFACE;
        *object = static_cast<IPlayBack*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++refs_); }
    ULONG Release() override
    {
        const long n = --refs_;
        if (n == 0)
            delete this;
        return ULONG(n);
    }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT PlayBackFile(BSTR fileName, HWND, LONG) override
    {
        ++opened;
        SysFreeString(fileName);  // the name is the server's to free
        return openResult;
    }
    HRESULT Close() override { return S_OK; }
    HRESULT MoveVideoWindow(LONG, LONG, LONG, LONG) override { return S_OK; }
    HRESULT IsMute(LONG*) override { return E_NOTIMPL; }
    HRESULT IsFullscreen(LONG*) override { return E_NOTIMPL; }
    HRESULT IsAudioOnly(LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT HandleGraphEvent() override { return S_OK; }
    HRESULT SetMessageDrain(HWND) override { return S_OK; }
    HRESULT GetMessageDrain(HWND*) override { return E_NOTIMPL; }
    HRESULT ToggleFullScreen() override { return E_NOTIMPL; }
    HRESULT StepFrames(int) override { return E_NOTIMPL; }
    HRESULT StepOneFrame() override { return E_NOTIMPL; }
    HRESULT AdjustRate(double) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double*) override { return E_NOTIMPL; }
    HRESULT SetPositions(LONGLONG* position, LONGLONG*) override
    {
        if (position)
            seeks.push_back(*position);
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG* position, LONGLONG* stop) override
    {
        if (position)
            *position = seeks.empty() ? 0 : seeks.back();
        if (stop)
            *stop = duration;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* d) override
    {
        if (!d)
            return E_POINTER;
        *d = duration;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Play() override { return playResult; }
    HRESULT SetVolume(LONG) override { return S_OK; }
    HRESULT GetVolume(LONG*) override { return E_NOTIMPL; }
    HRESULT ToggleMute() override { return E_NOTIMPL; }
    HRESULT GetAvailableSeek(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetWindowForeground(LONG) override { return E_NOTIMPL; }
    HRESULT put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT DrawDCToVMR(HDC dc, RECT rect, _NormalizedRect where) override
    {
        ++mixed;
        mixedImage = platform::ui::ImageFromDC(dc, rect);
        mixedRect = rect;
        mixedWhere = where;
        return S_OK;
    }
    HRESULT ClearVMR() override
    {
        ++cleared;
        return S_OK;
    }

private:
    PlayBackStandIn()
    {
        ++alive;
        ++created;
    }
    ~PlayBackStandIn() { --alive; }
    std::atomic<long> refs_{0};
};

}  // namespace mainwindowtest
