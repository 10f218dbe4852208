// Media types, samples and the pooled allocator.
#include "GraphFakes.h"

#include "platform/dshow/Formats.h"
#include "platform/dshow/Sample.h"
#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <set>
#include <thread>

namespace dshow::testing {
namespace {

// Exercises the values and buffers that carry media data between pins: media types are copied,
// moved and matched, result codes are sorted into flow results, and samples go from a pool to a
// holder and back. The allocator tests share a fixture that makes a fresh pool for each test, and
// the pool is used in the order SetProperties, Commit, GetBuffer, Release. Where a call has to
// block, it runs on a second thread, and the pool's count of waiting callers tells the test that
// it has done so.
TEST(MediaTypeTest, CopiesOwnTheirFormatBlock)
{
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_DOLBY_AC3;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    CMediaType original(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx);
    ASSERT_TRUE(original.SetFormat(&wave, sizeof(wave)));

    CMediaType copy = original;
    ASSERT_NE(copy.Format(), original.Format());
    EXPECT_EQ(copy, original);
    // Writes through the copy's own block. If the block were shared, the original would show 6
    // channels too.
    copy.FormatAs<WAVEFORMATEX>()->nChannels = 6;
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.FormatAs<WAVEFORMATEX>()->nChannels, 2);

    // The created structure carries its own format block, so it is freed with DeleteMediaType and
    // not with a plain free of the structure.
    AM_MEDIA_TYPE* created = CreateMediaType(&original);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->cbFormat, sizeof(WAVEFORMATEX));
    EXPECT_EQ(std::memcmp(created->pbFormat, &wave, sizeof(wave)), 0);
    DeleteMediaType(created);

    CMediaType moved = std::move(copy);
    // A move hands the block over and leaves the source without one, so two objects never own the
    // same block.
    EXPECT_EQ(copy.Format(), nullptr);
    EXPECT_EQ(moved.FormatAs<WAVEFORMATEX>()->nChannels, 6);
    EXPECT_EQ(CMediaType().FormatAs<WAVEFORMATEX>(), nullptr);
}

TEST(MediaTypeTest, PartialTypesMatchAsPatterns)
{
    const CMediaType video = MakeType(MEDIATYPE_Video, kSubtypeA);
    struct Case {
        CMediaType pattern;
        bool matches;
    };
    // A null GUID in the pattern is a wildcard: null with subtype A matches Video/A, while Audio
    // alone fails on the major type. The last two rows differ only in the format type, so that
    // takes part in the match once it is set.
    const Case cases[] = {
        {CMediaType(), true},
        {CMediaType(MEDIATYPE_Video), true},
        {CMediaType(MEDIATYPE_Audio), false},
        {CMediaType(MEDIATYPE_Video, kSubtypeA), true},
        {CMediaType(MEDIATYPE_Video, kSubtypeB), false},
        {CMediaType(GUID_NULL, kSubtypeA), true},
        {CMediaType(MEDIATYPE_Video, kSubtypeA, FORMAT_None), true},
        {CMediaType(MEDIATYPE_Video, kSubtypeA, FORMAT_VideoInfo), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pattern.MatchesPartial(&video), c.matches) << MediaTypeName(c.pattern);
    EXPECT_TRUE(CMediaType(MEDIATYPE_Video).IsPartiallySpecified());
    EXPECT_FALSE(video.IsPartiallySpecified());
}

TEST(MediaTypeTest, NamesForLogs)
{
    EXPECT_EQ(MediaTypeName(CMediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None)),
              "MEDIATYPE_MPEG2_SECTIONS/MEDIASUBTYPE_DVB_SI/FORMAT_None");
    EXPECT_EQ(HresultName(VFW_E_NOT_CONNECTED), "VFW_E_NOT_CONNECTED");
    EXPECT_EQ(HresultName(S_OK), "S_OK");
    // A code without a known name falls back to its hex digits.
    EXPECT_EQ(HresultName(MakeHresult(0x80041234)), "0x80041234");
    // Four-character subtypes share the base of the known 'divx' class.
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_divx), "{78766964-0000-0010-8000-00AA00389B71}");
}

TEST(FlowTest, PeerAnswersSortIntoFlowResults)
{
    struct Case {
        HRESULT hr;
        Flow flow;
    };
    // S_FALSE is a success code, yet it sorts into Flushing, so a plain SUCCEEDED test can't
    // replace this mapping. The wrong-state and not-committed errors share that result and are no
    // real errors to a streaming thread. E_OUTOFMEMORY lands in Error.
    const Case cases[] = {
        {S_OK, Flow::Ok},
        {S_FALSE, Flow::Flushing},
        {VFW_E_WRONG_STATE, Flow::Flushing},
        {VFW_E_NOT_COMMITTED, Flow::Flushing},
        {VFW_E_NOT_CONNECTED, Flow::NotLinked},
        {VFW_E_SAMPLE_REJECTED_EOS, Flow::EndOfStream},
        {VFW_E_INVALIDMEDIATYPE, Flow::NotNegotiated},
        {E_OUTOFMEMORY, Flow::Error},
    };
    for (const auto& c : cases) {
        const FlowResult r = FlowFromHresult(c.hr);
        EXPECT_EQ(r.flow(), c.flow) << HresultName(c.hr);
        // The peer's own code is kept beside the sorted result, so it can still be reported.
        EXPECT_EQ(r.hr(), c.hr);
    }
    EXPECT_TRUE(FlowFromHresult(E_FAIL).isError());
    EXPECT_FALSE(FlowFromHresult(S_FALSE).isError());
}

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CMemAllocator::Create(&allocator_), S_OK); }
    // Reaches counters that IMemAllocator doesn't have. The cast holds because SetUp makes the
    // object with CMemAllocator::Create.
    CMemAllocator* Mem() { return static_cast<CMemAllocator*>(allocator_.Get()); }
    // Defaults to no alignment and no prefix, so most tests give just a count and a size. The
    // properties the allocator settled on are dropped here; a test that wants them calls
    // GetProperties.
    HRESULT Configure(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0)
    {
        ALLOCATOR_PROPERTIES request{buffers, size, align, prefix};
        ALLOCATOR_PROPERTIES actual;
        return allocator_->SetProperties(&request, &actual);
    }
    ComPtr<IMemAllocator> allocator_;
};

TEST_F(AllocatorTest, PropertiesAreCheckedAndKept)
{
    // An alignment of 3 is no power of two. The refused call stores nothing, so the Commit after
    // it still finds no size set.
    EXPECT_EQ(Configure(2, 100, 3), VFW_E_BADALIGN);
    EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(Configure(3, 100, 16, 8), S_OK);
    ALLOCATOR_PROPERTIES props;
    ASSERT_EQ(allocator_->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 3);
    EXPECT_EQ(props.cbBuffer, 100);
    EXPECT_EQ(props.cbAlign, 16);
    EXPECT_EQ(props.cbPrefix, 8);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    EXPECT_EQ(Configure(4, 100), VFW_E_ALREADY_COMMITTED);

    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
    // The size counts usable bytes only; the 8 prefix bytes are not part of the 100.
    EXPECT_EQ(sample->GetSize(), 100);
    // Decommit alone doesn't free the properties for change: a sample is still out, and its buffer
    // has the old layout. After its Release the same request for 4 buffers succeeds.
    allocator_->Decommit();
    EXPECT_EQ(Configure(4, 100), VFW_E_BUFFERS_OUTSTANDING);
    sample->Release();
    EXPECT_EQ(Configure(4, 100), S_OK);
}

TEST_F(AllocatorTest, PoolRecyclesItsSamplesWithoutMakingNew)
{
    ASSERT_EQ(Configure(3, 64), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    // The set drops repeats: 50 rounds of 3 buffers make 150 insertions, and 3 entries at the end
    // show that the same buffers came round again.
    std::set<BYTE*> buffers;
    for (int round = 0; round < 50; ++round) {
        IMediaSample* held[3] = {};
        for (auto& s : held) {
            ASSERT_EQ(allocator_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            buffers.insert(p);
        }
        IMediaSample* extra = nullptr;
        // With all three samples held, AM_GBF_NOWAIT turns the wait into VFW_E_TIMEOUT. Without
        // the flag this thread would block for good, as it holds the samples itself.
        EXPECT_EQ(allocator_->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
        for (auto* s : held)
            s->Release();
    }
    EXPECT_EQ(buffers.size(), 3u);
    EXPECT_EQ(Mem()->SamplesCreated(), 3);
    EXPECT_EQ(Mem()->Outstanding(), 0);
}

TEST_F(AllocatorTest, EmptyPoolBlocksUntilASampleComesBack)
{
    ASSERT_EQ(Configure(1, 16), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    IMediaSample* first = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    BYTE* firstBuffer = nullptr;
    first->GetPointer(&firstBuffer);

    std::atomic<bool> got{false};
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        HRESULT hr = allocator_->GetBuffer(&s, nullptr, nullptr, 0);
        got = true;
        // The buffer address is read before the Release, while this thread still owns the sample.
        BYTE* p = nullptr;
        if (s)
            s->GetPointer(&p);
        if (s)
            s->Release();
        return std::make_pair(hr, p);
    });
    // The waiter cannot finish while the only sample is out: it waits inside GetBuffer.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return Mem()->Waiting() == 1; }, 10000));
    EXPECT_FALSE(got);
    first->Release();
    const auto [hr, buffer] = waiter.get();
    EXPECT_EQ(hr, S_OK);
    // The same address shows that the waiter got the returned sample and not a new one.
    EXPECT_EQ(buffer, firstBuffer);
}

TEST_F(AllocatorTest, DecommitWakesWaitersAndFreesWhenAllAreBack)
{
    ASSERT_EQ(Configure(1, 16), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        return allocator_->GetBuffer(&s, nullptr, nullptr, 0);
    });
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return Mem()->Waiting() == 1; }, 10000));
    ASSERT_EQ(allocator_->Decommit(), S_OK);
    // The wait is bounded because a future from std::async blocks in its destructor until its
    // thread ends. A waiter that nobody woke would hang the test instead of failing it.
    const bool woken = waiter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(woken) << "the decommit wakes the waiter";
    if (!woken) {
        held->Release();  // lets the waiter see the decommit
        return;
    }
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(Mem()->Waiting(), 0);

    // The held sample stays usable; the allocator lives on for it.
    ComPtr<IMemAllocator> keep = allocator_;
    // Both pointers are cleared, so the test no longer holds the allocator while it writes all 16
    // bytes of the sample's buffer.
    allocator_ = nullptr;
    keep = nullptr;
    BYTE* p = nullptr;
    held->GetPointer(&p);
    std::memset(p, 0x5A, 16);
    held->Release();
}

TEST(MediaSampleTest, TimesFlagsAndTypeChanges)
{
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
    ALLOCATOR_PROPERTIES request{1, 32, 1, 0};
    ALLOCATOR_PROPERTIES actual;
    allocator->SetProperties(&request, &actual);
    allocator->Commit();
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME s1 = 400000;
    EXPECT_EQ(sample->SetTime(&s1, nullptr), S_OK);
    // A start without a stop still counts as success, so a caller that needs the stop time has to
    // compare with S_OK.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 400000);
    REFERENCE_TIME e1 = 800000;
    sample->SetTime(&s1, &e1);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 800000);
    LONGLONG m0 = 10;
    LONGLONG m1 = 20;
    EXPECT_EQ(sample->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    sample->SetMediaTime(&m0, &m1);
    EXPECT_EQ(sample->GetMediaTime(&m0, &m1), S_OK);

    // The limit is the buffer size of 32: a length of 33 is refused, 32 just fits.
    EXPECT_EQ(sample->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(32), S_OK);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetPreroll(TRUE);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    EXPECT_EQ(sample->IsPreroll(), S_OK);
    ComPtr<IMediaSampleEx> ex;
    ASSERT_EQ(sample->QueryInterface(IID_PPV_ARGS(&ex)), S_OK);
    ex->SetFlags(AM_SAMPLE_DATACORRUPT);
    EXPECT_EQ(ex->GetFlags(), AM_SAMPLE_DATACORRUPT);
    // Released here so that the Release further down is the last one. Otherwise the single sample
    // would not return to the pool, and the second GetBuffer would wait forever.
    ex = nullptr;

    AM_MEDIA_TYPE* type = nullptr;
    // S_FALSE says that no type change travels with the sample. It passes SUCCEEDED, so callers
    // have to test for S_OK before they use the type.
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    CMediaType changed = MakeType(MEDIATYPE_Video, kSubtypeB);
    sample->SetMediaType(&changed);
    // The type handed out is the caller's to free, hence the DeleteMediaType below.
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    EXPECT_EQ(type->subtype, kSubtypeB);
    DeleteMediaType(type);

    // Back in the pool, everything is forgotten.
    sample->Release();
    // The pool has one buffer, so this is the sample just released, now without its times, flags,
    // length and type.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 0);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    sample->Release();
}

}  // namespace
}  // namespace dshow::testing
