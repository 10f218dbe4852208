// The renderer controls of the graph: volume and balance for every audio renderer, the
// video size, picture and window of the video renderer, and frame stepping. Each call goes
// to the filters that offer the interface at the time of the call; none left: E_NOTIMPL.
#include "platform/dshow/FilterGraph_p.h"

namespace dshow::detail {

namespace {
// Collects references to each filter that offers the interface, so the targets stay alive for the
// whole call even if the graph lets one go meanwhile. The list is empty when no filter offers it.
template <class I>
std::vector<ComPtr<I>> Targets(FilterGraph* graph)
{
    std::vector<ComPtr<I>> targets;
    for (const auto& unknown : graph->FiltersOffering(I::kIid)) {
        ComPtr<I> target;
        // Both the result code and the pointer are tested, so callers can use each entry without a
        // null check.
        if (SUCCEEDED(unknown->QueryInterface(I::kIid, reinterpret_cast<void**>(&target))) && target)
            targets.push_back(target);
    }
    return targets;
}

// Takes the first filter in the order FiltersOffering gives, or null. With two video renderers in
// the graph only that first one is controlled.
template <class I>
ComPtr<I> FirstTarget(FilterGraph* graph)
{
    auto targets = Targets<I>(graph);
    return targets.empty() ? nullptr : targets.front();
}

// Makes a control look like part of the graph object. It answers for its own interface, and any
// other request, IUnknown included, goes to the graph, so that the graph and its controls share
// one COM identity. Asking the audio control for IVideoWindow, for example, is answered by the
// graph.
template <class I>
HRESULT QueryControl(I* self, FilterGraph* graph, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == I::kIid) {
        *object = self;
        // The control's AddRef counts on the graph, so this reference is held on the graph itself.
        self->AddRef();
        return S_OK;
    }
    return graph->QueryInterface(iid, object);
}
}  // namespace

// The controls have no reference count of their own. A held control pointer therefore keeps the
// whole graph alive, and has to be released like any other reference to the graph.
#define PRAVIX_CONTROL_UNKNOWN(Class, Interface)                                                     \
    HRESULT Class::QueryInterface(REFIID iid, void** object) { return QueryControl<Interface>(this, graph_, iid, object); } \
    ULONG Class::AddRef() { return graph_->AddRef(); }                                               \
    ULONG Class::Release() { return graph_->Release(); }

// Expands to a declaration, a test and a return, so it must be the last statement of a method and
// cannot stand under an `if` without braces. `call` is pasted after the arrow, and its arguments
// are evaluated only when a target exists.
#define PRAVIX_FIRST(Interface, call)                      \
    ComPtr<Interface> target = FirstTarget<Interface>(graph_); \
    if (!target)                                          \
        return E_NOTIMPL;                                 \
    return target->call

// Each class names the one interface it answers for itself; this must be the interface it
// implements, as `this` is handed out as that type.
PRAVIX_CONTROL_UNKNOWN(BasicAudioControl, IBasicAudio)
PRAVIX_CONTROL_UNKNOWN(BasicVideoControl, IBasicVideo)
PRAVIX_CONTROL_UNKNOWN(VideoWindowControl, IVideoWindow)
PRAVIX_CONTROL_UNKNOWN(FrameStepControl, IVideoFrameStep)

// ---- IBasicAudio: every audio renderer plays at the volume set ----

HRESULT BasicAudioControl::put_Volume(LONG volume)
{
    // Both ends are allowed: -10000 and 0 pass, 1 and -10001 do not. The range is tested before
    // the renderers are looked up, so a bad value gives E_INVALIDARG even in a graph without
    // audio.
    if (volume < kVolumeSilent || volume > kVolumeFull)
        return E_INVALIDARG;
    const auto targets = Targets<IBasicAudio>(graph_);
    if (targets.empty())
        return E_NOTIMPL;
    HRESULT result = S_OK;
    for (const auto& t : targets) {
        HRESULT hr = t->put_Volume(volume);
        // The first failure is kept, but the remaining renderers are still set. If three renderers
        // return S_OK, E_FAIL and E_ABORT, the caller gets E_FAIL and all three have been asked.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// One renderer can speak for all, because put_Volume gives each the same value. After a put_Volume
// that failed in part, the others may differ from the value read here.
HRESULT BasicAudioControl::get_Volume(LONG* volume)
{
    if (!volume)
        return E_POINTER;
    PRAVIX_FIRST(IBasicAudio, get_Volume(volume));
}

// Works like put_Volume, but the range lies on both sides of zero: -10000 to 10000, ends included.
HRESULT BasicAudioControl::put_Balance(LONG balance)
{
    if (balance < kBalanceLeft || balance > kBalanceRight)
        return E_INVALIDARG;
    const auto targets = Targets<IBasicAudio>(graph_);
    if (targets.empty())
        return E_NOTIMPL;
    HRESULT result = S_OK;
    for (const auto& t : targets) {
        HRESULT hr = t->put_Balance(balance);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// A null pointer is reported before the lookup, so it gives E_POINTER whether or not the graph has
// an audio renderer.
HRESULT BasicAudioControl::get_Balance(LONG* balance)
{
    if (!balance)
        return E_POINTER;
    PRAVIX_FIRST(IBasicAudio, get_Balance(balance));
}

// ---- IBasicVideo and IVideoWindow: the video renderer ----

HRESULT BasicVideoControl::get_AvgTimePerFrame(REFTIME* time)
{
    // As in the other forwarding methods below, the arguments reach the renderer as given and its
    // result comes back unchanged; E_NOTIMPL can also be the renderer's own answer.
    PRAVIX_FIRST(IBasicVideo, get_AvgTimePerFrame(time));
}

HRESULT BasicVideoControl::GetVideoSize(LONG* width, LONG* height)
{
    PRAVIX_FIRST(IBasicVideo, GetVideoSize(width, height));
}

HRESULT BasicVideoControl::SetSourcePosition(LONG left, LONG top, LONG width, LONG height)
{
    PRAVIX_FIRST(IBasicVideo, SetSourcePosition(left, top, width, height));
}

HRESULT BasicVideoControl::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    PRAVIX_FIRST(IBasicVideo, GetSourcePosition(left, top, width, height));
}

HRESULT BasicVideoControl::SetDefaultSourcePosition()
{
    PRAVIX_FIRST(IBasicVideo, SetDefaultSourcePosition());
}

HRESULT BasicVideoControl::IsUsingDefaultSource()
{
    // The answer lies in the success code: in DirectShow S_OK means yes and S_FALSE no. Compare
    // with S_OK, since SUCCEEDED would take both for yes.
    PRAVIX_FIRST(IBasicVideo, IsUsingDefaultSource());
}

HRESULT BasicVideoControl::SetDestinationPosition(LONG left, LONG top, LONG width, LONG height)
{
    PRAVIX_FIRST(IBasicVideo, SetDestinationPosition(left, top, width, height));
}

HRESULT BasicVideoControl::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    PRAVIX_FIRST(IBasicVideo, GetDestinationPosition(left, top, width, height));
}

HRESULT BasicVideoControl::SetDefaultDestinationPosition()
{
    PRAVIX_FIRST(IBasicVideo, SetDefaultDestinationPosition());
}

HRESULT BasicVideoControl::IsUsingDefaultDestination()
{
    PRAVIX_FIRST(IBasicVideo, IsUsingDefaultDestination());
}

HRESULT BasicVideoControl::GetCurrentImage(LONG* bufferSize, void* image)
{
    // Getting a picture takes two calls, one for the size and one for the data, and each looks up
    // the renderer anew. The graph's filters should stay the same between them, or the size may
    // come from another renderer than the picture.
    PRAVIX_FIRST(IBasicVideo, GetCurrentImage(bufferSize, image));
}

HRESULT VideoWindowControl::put_Caption(BSTR caption)
{
    PRAVIX_FIRST(IVideoWindow, put_Caption(caption));
}

HRESULT VideoWindowControl::get_Caption(BSTR* caption)
{
    PRAVIX_FIRST(IVideoWindow, get_Caption(caption));
}

HRESULT VideoWindowControl::put_WindowStyle(LONG style)
{
    PRAVIX_FIRST(IVideoWindow, put_WindowStyle(style));
}

HRESULT VideoWindowControl::get_WindowStyle(LONG* style)
{
    PRAVIX_FIRST(IVideoWindow, get_WindowStyle(style));
}

HRESULT VideoWindowControl::put_WindowStyleEx(LONG style)
{
    PRAVIX_FIRST(IVideoWindow, put_WindowStyleEx(style));
}

HRESULT VideoWindowControl::get_WindowStyleEx(LONG* style)
{
    PRAVIX_FIRST(IVideoWindow, get_WindowStyleEx(style));
}

HRESULT VideoWindowControl::put_AutoShow(LONG autoShow)
{
    // The flag is meant to be OATRUE (-1) or OAFALSE (0). It is passed on as it is, so a 1 is not
    // turned into OATRUE here.
    PRAVIX_FIRST(IVideoWindow, put_AutoShow(autoShow));
}

HRESULT VideoWindowControl::get_AutoShow(LONG* autoShow)
{
    PRAVIX_FIRST(IVideoWindow, get_AutoShow(autoShow));
}

HRESULT VideoWindowControl::put_WindowState(LONG state)
{
    PRAVIX_FIRST(IVideoWindow, put_WindowState(state));
}

HRESULT VideoWindowControl::get_WindowState(LONG* state)
{
    PRAVIX_FIRST(IVideoWindow, get_WindowState(state));
}

HRESULT VideoWindowControl::put_Visible(LONG visible)
{
    PRAVIX_FIRST(IVideoWindow, put_Visible(visible));
}

HRESULT VideoWindowControl::get_Visible(LONG* visible)
{
    PRAVIX_FIRST(IVideoWindow, get_Visible(visible));
}

// Moves one edge per call; to change place and size together use SetWindowPosition, which reaches
// the renderer as one request.
HRESULT VideoWindowControl::put_Left(LONG left)
{
    PRAVIX_FIRST(IVideoWindow, put_Left(left));
}

HRESULT VideoWindowControl::get_Left(LONG* left)
{
    PRAVIX_FIRST(IVideoWindow, get_Left(left));
}

HRESULT VideoWindowControl::put_Width(LONG width)
{
    PRAVIX_FIRST(IVideoWindow, put_Width(width));
}

HRESULT VideoWindowControl::get_Width(LONG* width)
{
    PRAVIX_FIRST(IVideoWindow, get_Width(width));
}

HRESULT VideoWindowControl::put_Top(LONG top)
{
    PRAVIX_FIRST(IVideoWindow, put_Top(top));
}

HRESULT VideoWindowControl::get_Top(LONG* top)
{
    PRAVIX_FIRST(IVideoWindow, get_Top(top));
}

HRESULT VideoWindowControl::put_Height(LONG height)
{
    PRAVIX_FIRST(IVideoWindow, put_Height(height));
}

HRESULT VideoWindowControl::get_Height(LONG* height)
{
    PRAVIX_FIRST(IVideoWindow, get_Height(height));
}

HRESULT VideoWindowControl::put_Owner(OAHWND owner)
{
    // The handle travels as an integer all the way; turning it back into a window handle is left
    // to the renderer.
    PRAVIX_FIRST(IVideoWindow, put_Owner(owner));
}

HRESULT VideoWindowControl::get_Owner(OAHWND* owner)
{
    PRAVIX_FIRST(IVideoWindow, get_Owner(owner));
}

HRESULT VideoWindowControl::put_MessageDrain(OAHWND drain)
{
    PRAVIX_FIRST(IVideoWindow, put_MessageDrain(drain));
}

HRESULT VideoWindowControl::get_MessageDrain(OAHWND* drain)
{
    PRAVIX_FIRST(IVideoWindow, get_MessageDrain(drain));
}

HRESULT VideoWindowControl::put_FullScreenMode(LONG fullScreen)
{
    PRAVIX_FIRST(IVideoWindow, put_FullScreenMode(fullScreen));
}

HRESULT VideoWindowControl::get_FullScreenMode(LONG* fullScreen)
{
    PRAVIX_FIRST(IVideoWindow, get_FullScreenMode(fullScreen));
}

HRESULT VideoWindowControl::SetWindowForeground(LONG focus)
{
    PRAVIX_FIRST(IVideoWindow, SetWindowForeground(focus));
}

HRESULT VideoWindowControl::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    PRAVIX_FIRST(IVideoWindow, SetWindowPosition(left, top, width, height));
}

HRESULT VideoWindowControl::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    PRAVIX_FIRST(IVideoWindow, GetWindowPosition(left, top, width, height));
}

// ---- IVideoFrameStep: the renderer steps while the graph is paused ----

HRESULT FrameStepControl::Step(DWORD frames, IUnknown* stepObject)
{
    // Looked up before the pause, so a graph in which nothing can step keeps its state and just
    // reports E_NOTIMPL.
    ComPtr<IVideoFrameStep> target = FirstTarget<IVideoFrameStep>(graph_);
    if (!target)
        return E_NOTIMPL;
    // Steps count from the still picture of the completed pause.
    HRESULT hr = graph_->PauseForStep();
    // Only a failure ends the step here; a success code other than S_OK from the pause still goes
    // on to the renderer.
    if (FAILED(hr))
        return hr;
    return target->Step(frames, stepObject);
}

HRESULT FrameStepControl::CanStep(LONG multiple, IUnknown* stepObject)
{
    ComPtr<IVideoFrameStep> target = FirstTarget<IVideoFrameStep>(graph_);
    // This is a question, so a graph without a stepping filter answers no with S_FALSE instead of
    // an error. Asking does not pause the graph.
    if (!target)
        return S_FALSE;
    return target->CanStep(multiple, stepObject);
}

HRESULT FrameStepControl::CancelStep()
{
    PRAVIX_FIRST(IVideoFrameStep, CancelStep());
}

#undef PRAVIX_FIRST
#undef PRAVIX_CONTROL_UNKNOWN

}  // namespace dshow::detail
