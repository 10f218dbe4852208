// COM enumerators (IEnumPins, IEnumMoniker, IEnumTuningSpaces, ...): Next, Skip, Reset and
// Clone over a collection, written once.
//
//   auto list = std::make_shared<const std::vector<ComPtr<IBaseFilter>>>(filters);
//   return com::NewEnumerator<IEnumFilters>(com::ListSource(std::move(list)), out);
//
// A source describes the collection an enumerator walks and is copied by Clone:
//   using Item = ...;                                  what Next hands out (IPin*, PID_MAP, ...)
//   HRESULT Check() const;                             S_OK while the enumerator's view still
//                                                      holds, else what Next and Skip return
//   void Resync();                                     Reset: take the collection as it is now
//   bool Fetch(std::size_t& position, Item* out) const;  copies out the item at `position`
//                                                      (taking a reference for an interface),
//                                                      moves past it; false at the end
//   bool Step(std::size_t& position) const;            moves past one item; false at the end
//   auto Lock() const;                                 a guard held through Next, Skip, Reset
//
// Next asks for `fetched` whenever more than one item is requested, as COM callers expect;
// it returns S_FALSE when fewer came. Skip returns S_FALSE when it reached the end first.
#pragma once

#include "platform/com/ComServer.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace com {

template <class Interface, class Source>
class Enumerator final : public ComObject<Enumerator<Interface, Source>, Interface> {
public:
    using Item = typename Source::Item;

    explicit Enumerator(Source source, std::size_t position = 0) : source_(std::move(source)), position_(position) {}

    HRESULT Next(ULONG count, Item* items, ULONG* fetched) override
    {
        if (!items || (count > 1 && !fetched))
            return E_POINTER;
        if (fetched)
            *fetched = 0;
        [[maybe_unused]] const auto guard = source_.Lock();
        if (HRESULT hr = source_.Check(); hr != S_OK)
            return hr;
        ULONG n = 0;
        while (n < count && source_.Fetch(position_, &items[n]))
            ++n;
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        [[maybe_unused]] const auto guard = source_.Lock();
        if (HRESULT hr = source_.Check(); hr != S_OK)
            return hr;
        for (ULONG i = 0; i < count; ++i) {
            if (!source_.Step(position_))
                return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        [[maybe_unused]] const auto guard = source_.Lock();
        position_ = 0;
        source_.Resync();
        return S_OK;
    }
    HRESULT Clone(Interface** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        auto* copy = new (std::nothrow) Enumerator(source_, position_);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->AddRef();
        *clone = copy;
        return S_OK;
    }

private:
    Source source_;
    std::size_t position_;
};

// Hands out a new enumerator over `source` (with one reference for the caller).
template <class Interface, class Source>
HRESULT NewEnumerator(Source source, Interface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* e = new (std::nothrow) Enumerator<Interface, Source>(std::move(source));
    if (!e)
        return E_OUTOFMEMORY;
    e->AddRef();
    *out = e;
    return S_OK;
}

// A guard that guards nothing, for sources whose collection does not change.
struct NoLock {};

// A fixed list shared by an enumerator and its clones: interface pointers (handed out with
// a reference each) or plain values (copied).
template <class Stored>
class ListSource {
    template <class T>
    struct ItemOf {
        using type = T;
    };
    template <class T>
    struct ItemOf<ComPtr<T>> {
        using type = T*;
    };

public:
    using Item = typename ItemOf<Stored>::type;

    explicit ListSource(std::shared_ptr<const std::vector<Stored>> items) : items_(std::move(items)) {}
    explicit ListSource(std::vector<Stored> items)
        : items_(std::make_shared<const std::vector<Stored>>(std::move(items)))
    {
    }

    HRESULT Check() const { return S_OK; }
    void Resync() {}
    NoLock Lock() const { return {}; }
    bool Fetch(std::size_t& position, Item* out) const
    {
        if (position >= items_->size())
            return false;
        const Stored& item = (*items_)[position++];
        if constexpr (std::is_same_v<Item, Stored>)
            *out = item;
        else
            item.CopyTo(out);
        return true;
    }
    bool Step(std::size_t& position) const
    {
        if (position >= items_->size())
            return false;
        ++position;
        return true;
    }

private:
    std::shared_ptr<const std::vector<Stored>> items_;
};

}  // namespace com
