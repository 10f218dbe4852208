// The enumerator template behind every IEnumXxx of the platform: what Next, Skip, Reset and
// Clone return at each point of a walk, the references handed out, and a collection that
// changes under an enumerator.
#include "platform/com/Enumerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct IThing : IUnknown {
    COM_INTERFACE(IThing, IUnknown, "6E2A41D0-8C55-4F0B-9C3E-2B1D5F7A9C01");
    virtual int Number() = 0;
};

// Next stores pointers that each carry a reference, which the caller must release.
struct IEnumThings : IUnknown {
    COM_INTERFACE(IEnumThings, IUnknown, "6E2A41D0-8C55-4F0B-9C3E-2B1D5F7A9C02");
    virtual HRESULT Next(ULONG count, IThing** things, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumThings** clone) = 0;
};

// The same shape with plain values, where nothing has to be released afterwards.
struct IEnumNumbers : IUnknown {
    COM_INTERFACE(IEnumNumbers, IUnknown, "6E2A41D0-8C55-4F0B-9C3E-2B1D5F7A9C03");
    virtual HRESULT Next(ULONG count, int* numbers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumNumbers** clone) = 0;
};

class Thing final : public com::ComObject<Thing, IThing> {
public:
    explicit Thing(int number) : number_(number) {}
    int Number() override { return number_; }

private:
    int number_;
};

// Numbers the things from 0, so a thing's number is also its place in the list; a count of 0 gives
// an empty list.
std::vector<ComPtr<IThing>> MakeThings(int count)
{
    std::vector<ComPtr<IThing>> things;
    for (int i = 0; i < count; ++i)
        things.emplace_back(new Thing(i));
    return things;
}

ComPtr<IEnumNumbers> NumbersEnumerator(std::vector<int> numbers)
{
    ComPtr<IEnumNumbers> e;
    // The list moves into the source, so the enumerator does not depend on the caller's vector.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(com::NewEnumerator<IEnumNumbers>(com::ListSource(std::move(numbers)), &e), S_OK);
    return e;
}

TEST(Enumerator, NextAndSkipReportShortWalksAndTheEnd)
{
    // Each step runs on the enumerator the previous steps left behind (list {0..4}).
    struct Step {
        enum { Next, Skip, Reset } what;
        ULONG count;
        HRESULT result;
        std::vector<int> got;  // Next only
    };
    // S_FALSE means that fewer items were left than asked for, not that none came. After Reset and
    // Skip 3 the position is 3, so Next 4 yields {3, 4} with S_FALSE. Arriving exactly at the end
    // is still S_OK, and so is asking for 0 items when already there.
    const Step steps[] = {
        {Step::Next, 2, S_OK, {0, 1}},
        {Step::Skip, 1, S_OK, {}},
        {Step::Next, 1, S_OK, {3}},
        {Step::Skip, 1, S_OK, {}},  // exactly to the end
        {Step::Next, 1, S_FALSE, {}},
        {Step::Skip, 1, S_FALSE, {}},
        {Step::Reset, 0, S_OK, {}},
        {Step::Skip, 3, S_OK, {}},
        {Step::Next, 4, S_FALSE, {3, 4}},
        {Step::Reset, 0, S_OK, {}},
        {Step::Skip, 9, S_FALSE, {}},
        {Step::Next, 0, S_OK, {}},
        {Step::Reset, 0, S_OK, {}},
        {Step::Next, 5, S_OK, {0, 1, 2, 3, 4}},
    };
    auto e = NumbersEnumerator({0, 1, 2, 3, 4});
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        switch (step.what) {
        case Step::Next: {
            // The spare slot keeps data() non-null even for a count of 0. The 99 below shows that
            // the count is written on every Next.
            std::vector<int> out(step.count + 1, -1);
            ULONG fetched = 99;
            EXPECT_EQ(e->Next(step.count, out.data(), &fetched), step.result);
            // Must hold before the resize, which uses the reported count as the new size.
            ASSERT_EQ(fetched, step.got.size());
            out.resize(fetched);
            EXPECT_EQ(out, step.got);
            break;
        }
        case Step::Skip: EXPECT_EQ(e->Skip(step.count), step.result); break;
        case Step::Reset: EXPECT_EQ(e->Reset(), step.result); break;
        }
    }
}

TEST(Enumerator, NextWantsACountOfWhatCameWhenAskingForMoreThanOne)
{
    auto e = NumbersEnumerator({7, 8});
    int out[2] = {};
    // Refused before anything is taken: the next valid call still gets 7, the first item.
    EXPECT_EQ(e->Next(2, out, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, out, nullptr), S_OK) << "one item needs no count";
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    EXPECT_EQ(com::NewEnumerator<IEnumNumbers>(com::ListSource(std::vector<int>{}), nullptr), E_POINTER);
}

TEST(Enumerator, ACloneStartsWhereItsOriginalStandsAndWalksOnItsOwn)
{
    auto e = NumbersEnumerator({10, 11, 12});
    // Moves off the start, so that a clone beginning at 0 would give 10 instead of the expected
    // 11.
    ASSERT_EQ(e->Skip(1), S_OK);
    ComPtr<IEnumNumbers> clone;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    int a = 0, b = 0;
    ASSERT_EQ(clone->Next(1, &a, nullptr), S_OK);
    ASSERT_EQ(clone->Next(1, &b, nullptr), S_OK);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 12);
    // `a` already holds 11 from the clone, so the S_OK of this call is what shows that an item was
    // left to read.
    ASSERT_EQ(e->Next(1, &a, nullptr), S_OK);
    EXPECT_EQ(a, 11) << "the clone's walk does not move the original";
}

TEST(Enumerator, InterfacesAreHandedOutWithAReferenceAndTheListOutlivesItsCollection)
{
    ComPtr<IEnumThings> e;
    {
        // The collection ends with this block; from then on the enumerator's own list is what
        // keeps the things alive.
        auto things = MakeThings(3);
        ASSERT_EQ(com::NewEnumerator<IEnumThings>(com::ListSource(things), &e), S_OK);
        EXPECT_EQ(static_cast<Thing*>(things[1].Get())->RefCount(), 2) << "the collection and the enumerator's list";
    }
    IThing* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(3, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i]->Number(), i);
        EXPECT_EQ(static_cast<Thing*>(got[i])->RefCount(), 2) << "the list's and the caller's";
    }
    ComPtr<IEnumThings> clone;
    // A clone that copied the list would add a reference to each thing, making three while both
    // enumerators live. Sharing keeps it at two, also after the original is gone.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    e = nullptr;
    EXPECT_EQ(static_cast<Thing*>(got[0])->RefCount(), 2) << "the clone shares the list";
    clone = nullptr;
    // With both enumerators gone, only the caller's references remain, so each Release must report
    // 0 and free its thing.
    for (IThing* thing : got)
        EXPECT_EQ(thing->Release(), 0u);
}

// A collection that changes under its enumerators, with a version as the pins of a filter.
struct Shelf {
    std::vector<int> items;
    int version = 1;
    int locks = 0;
};

// A source as the enumerator template uses it: Check tells whether the view is current, Resync
// accepts the present state, Lock guards reading, and Fetch and Step move a position that the
// caller keeps. It stores only a pointer, so the shelf must outlive it, and a copy takes the
// remembered version along.
class ShelfSource {
public:
    using Item = int;
    struct Guard {
        explicit Guard(Shelf* s) : shelf(s) { ++shelf->locks; }
        ~Guard() { --shelf->locks; }
        // A copy would lower the count twice for one raise. Lock can still return a Guard by
        // value, because it is built directly in the caller's place.
        Guard(const Guard&) = delete;
        Shelf* shelf;
    };

    explicit ShelfSource(Shelf* shelf) : shelf_(shelf), version_(shelf->version) {}
    HRESULT Check() const { return version_ == shelf_->version ? S_OK : E_UNEXPECTED; }
    // Takes over the version only; the source keeps no position, so going back to the start is up
    // to the enumerator.
    void Resync() { version_ = shelf_->version; }
    Guard Lock() const { return Guard(shelf_); }
    // The position moves only when an item is delivered, so at the end it stays where it is
    // however often Fetch is called.
    bool Fetch(std::size_t& position, int* out) const
    {
        EXPECT_EQ(shelf_->locks, 1) << "items are read under the lock";
        if (position >= shelf_->items.size())
            return false;
        *out = shelf_->items[position++];
        return true;
    }
    bool Step(std::size_t& position) const
    {
        if (position >= shelf_->items.size())
            return false;
        ++position;
        return true;
    }

private:
    Shelf* shelf_;
    int version_;
};

TEST(Enumerator, AChangedCollectionIsReportedUntilReset)
{
    Shelf shelf{{1, 2}};
    ComPtr<IEnumNumbers> e;
    ASSERT_EQ(com::NewEnumerator<IEnumNumbers>(ShelfSource(&shelf), &e), S_OK);
    int got = 0;
    ULONG fetched = 5;
    ASSERT_EQ(e->Next(1, &got, &fetched), S_OK);
    // The new item and the new version go together: the version is what makes the next call fail,
    // and the item is what the walk after Reset must find.
    shelf.items.push_back(3);
    ++shelf.version;
    EXPECT_EQ(e->Next(1, &got, &fetched), E_UNEXPECTED);
    // A failed Next still writes the count, as the 1 left from the call before would otherwise
    // remain.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(e->Skip(1), E_UNEXPECTED);
    ComPtr<IEnumNumbers> clone;
    // Cloning an outdated enumerator succeeds, but the clone inherits the old version and reports
    // the change at its first Next.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, &got, nullptr), E_UNEXPECTED) << "a clone keeps the view it was cloned with";
    ASSERT_EQ(e->Reset(), S_OK);
    std::vector<int> all(4);
    // Reset accepts the new version and starts over. Asking for 4 of the 3 items gives S_FALSE,
    // with the added 3 included.
    ASSERT_EQ(e->Next(4, all.data(), &fetched), S_FALSE);
    all.resize(fetched);
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
    // Every guard taken has been given back, on the refused calls too.
    EXPECT_EQ(shelf.locks, 0);
}

}  // namespace
