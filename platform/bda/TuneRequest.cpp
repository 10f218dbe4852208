/*
 * Holds what a program wants to tune to: a request with its tuning space, locator, three ids and a
 * list of components. Nothing is tuned here; the objects store values and hand them out, and the
 * setters of the request also write to the setter log. Cloning goes down through the levels, from
 * the request to its component list to each component, so that a copy can be changed on its own;
 * the tuning space alone stays shared.
 */
#include "platform/bda/TuneRequest.h"

#include "platform/bda/BdaUuids.h"
#include "platform/bda/SetterLog.h"
#include "platform/com/ComServer.h"
#include "platform/com/Enumerator.h"

#include <memory>
#include <vector>

namespace bda {

namespace {

using ComponentList = std::vector<ComPtr<IComponent>>;

// Accepts three integer kinds and refuses any other, including an empty variant or a number in a
// string. The range is left to the caller, who knows the length of the list.
HRESULT PositionOf(const VARIANT& index, long* position)
{
    switch (index.vt) {
    case VT_I4:
        *position = index.lVal;
        return S_OK;
    case VT_I2:
        *position = index.iVal;
        return S_OK;
    // A huge value may turn negative or stay large, depending on the width of long; the callers'
    // range check refuses both.
    case VT_UI4:
        *position = static_cast<long>(index.ulVal);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

// Plain storage for one component, which starts active, with language 0 and no description.
class Component final : public com::ComObject<Component, IComponent, IPersist> {
public:
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_Component;
        return S_OK;
    }
    HRESULT get_Status(ComponentStatus* v) override
    {
        if (!v)
            return E_POINTER;
        *v = status_;
        return S_OK;
    }
    HRESULT put_Status(ComponentStatus v) override
    {
        status_ = v;
        return S_OK;
    }
    HRESULT get_DescLangID(long* v) override
    {
        if (!v)
            return E_POINTER;
        *v = language_;
        return S_OK;
    }
    HRESULT put_DescLangID(long v) override
    {
        language_ = v;
        return S_OK;
    }
    // The caller gets a newly allocated string and must free it. Passing the length keeps embedded
    // null characters.
    HRESULT get_Description(BSTR* v) override
    {
        if (!v)
            return E_POINTER;
        *v = SysAllocStringLen(description_.data(), static_cast<UINT>(description_.size()));
        return S_OK;
    }
    HRESULT put_Description(BSTR v) override
    {
        // A null BSTR is a valid empty string, so it clears the description. The length comes from
        // the string's own prefix, not from a terminator.
        description_ = v ? std::u16string(v, SysStringLen(v)) : std::u16string();
        return S_OK;
    }
    HRESULT Clone(IComponent** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* c = new Component();
        c->status_ = status_;
        c->language_ = language_;
        c->description_ = description_;
        // The caller's reference; the copy shares nothing with the original.
        c->AddRef();
        *copy = c;
        return S_OK;
    }

private:
    ComponentStatus status_ = StatusActive;
    long language_ = 0;
    std::u16string description_;
};

// An ordered list with positions from 0. The same component may be in it more than once.
class Components final : public com::ComObject<Components, IComponents> {
public:
    HRESULT get_Count(long* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<long>(list_.size());
        return S_OK;
    }
    HRESULT EnumComponents(IEnumComponents** out) override
    {
        return com::NewEnumerator<IEnumComponents>(com::ListSource(list_), out);
    }
    HRESULT get_Item(VARIANT index, IComponent** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        long position = 0;
        // An empty list refuses every index, since position 0 is already past its end.
        if (FAILED(PositionOf(index, &position)) || position < 0 || position >= static_cast<long>(list_.size()))
            return E_INVALIDARG;
        return list_[static_cast<std::size_t>(position)].CopyTo(out);
    }
    HRESULT Add(IComponent* component, VARIANT* newIndex) override
    {
        if (!component)
            return E_POINTER;
        list_.emplace_back(component);
        if (newIndex) {
            // Frees what the variant held before, so the caller must pass an initialised one.
            VariantClear(newIndex);
            newIndex->vt = VT_I4;
            // New entries go last, so the third component added gets index 2.
            newIndex->lVal = static_cast<long>(list_.size() - 1);
        }
        return S_OK;
    }
    HRESULT Remove(VARIANT index) override
    {
        long position = 0;
        if (FAILED(PositionOf(index, &position)) || position < 0 || position >= static_cast<long>(list_.size()))
            return E_INVALIDARG;
        // Later entries move down by one: after removing 1 of 0..2, the former 2 is found at 1.
        // Indexes handed out by Add are then out of date.
        list_.erase(list_.begin() + position);
        return S_OK;
    }
    HRESULT Clone(IComponents** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* c = new Components();
        // Clones the entries instead of sharing them, so that editing a component of the copy
        // leaves the original as it was.
        for (const auto& item : list_) {
            ComPtr<IComponent> dup;
            if (SUCCEEDED(item->Clone(&dup)))
                c->list_.push_back(dup);
        }
        c->AddRef();
        *copy = c;
        return S_OK;
    }

private:
    ComponentList list_;
};

class DvbTuneRequest final : public com::ComObject<DvbTuneRequest, IDVBTuneRequest, IPersist> {
public:
    explicit DvbTuneRequest(ITuningSpace* space) : space_(space)
    {
        // Made at once, so that get_Components has a list to give even before anything is added.
        components_ = new Components();
    }
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_DVBTuneRequest;
        return S_OK;
    }
    HRESULT get_TuningSpace(ITuningSpace** out) override
    {
        if (!out)
            return E_POINTER;
        return space_.CopyTo(out);
    }
    HRESULT get_Components(IComponents** out) override
    {
        if (!out)
            return E_POINTER;
        return components_.CopyTo(out);
    }
    HRESULT Clone(ITuneRequest** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* r = new DvbTuneRequest(space_);
        // Copied directly and not through the put_ methods, so a clone leaves no entries in the
        // setter log.
        r->onid_ = onid_;
        r->tsid_ = tsid_;
        r->sid_ = sid_;
        if (locator_)
            locator_->Clone(&r->locator_);
        ComPtr<IComponents> components;
        // When the list cannot be cloned, the copy keeps the empty one from its constructor.
        if (SUCCEEDED(components_->Clone(&components)))
            r->components_ = components;
        r->AddRef();
        *copy = r;
        return S_OK;
    }
    HRESULT get_Locator(ILocator** out) override
    {
        if (!out)
            return E_POINTER;
        locator_.CopyTo(out);
        // S_FALSE also passes SUCCEEDED, so a caller must compare with S_OK or check the pointer
        // before using it.
        return locator_ ? S_OK : S_FALSE;
    }
    HRESULT put_Locator(ILocator* locator) override
    {
        // Keeps the caller's object, not a copy: later changes to that locator show in this
        // request. Null removes the locator.
        locator_ = locator;
        LogSetter("DVBTuneRequest", "put_Locator", locator ? "locator" : "null");
        return S_OK;
    }
    HRESULT get_ONID(long* v) override { return Get(onid_, v); }
    HRESULT put_ONID(long v) override { return Put(onid_, v, "put_ONID"); }
    HRESULT get_TSID(long* v) override { return Get(tsid_, v); }
    HRESULT put_TSID(long v) override { return Put(tsid_, v, "put_TSID"); }
    HRESULT get_SID(long* v) override { return Get(sid_, v); }
    HRESULT put_SID(long v) override { return Put(sid_, v, "put_SID"); }

private:
    static HRESULT Get(long stored, long* out)
    {
        if (!out)
            return E_POINTER;
        *out = stored;
        return S_OK;
    }
    // Stores any value unchecked, so -1 puts an id back to "not set". The log line reads like
    // "DVBTuneRequest::put_SID(100)".
    static HRESULT Put(long& stored, long value, const char* method)
    {
        stored = value;
        LogSetter("DVBTuneRequest", method, value);
        return S_OK;
    }

    ComPtr<ITuningSpace> space_;
    ComPtr<ILocator> locator_;
    ComPtr<IComponents> components_;
    long onid_ = kNotSet;
    long tsid_ = kNotSet;
    long sid_ = kNotSet;
};

// The constructor of the static object registers the class during start-up, before any code asks
// for it. The tune request is not registered, because it needs a tuning space to be made.
struct Registration {
    Registration() { RegisterBuiltinClass(CLSID_Component, &com::CreateComObject<Component>, "Component"); }
} g_registration;

}  // namespace

HRESULT CreateDvbTuneRequest(ITuningSpace* space, ITuneRequest** request)
{
    if (!request)
        return E_POINTER;
    *request = nullptr;
    auto* r = new (std::nothrow) DvbTuneRequest(space);
    if (!r)
        return E_OUTOFMEMORY;
    r->AddRef();
    *request = r;
    return S_OK;
}

}  // namespace bda
