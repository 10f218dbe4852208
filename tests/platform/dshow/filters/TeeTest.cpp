// The Infinite Pin Tee: a free output is always there, and every branch gets every sample.
#include "platform/dshow/filters/InfTee.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace pravix::testing::dsf;

// Exercises the tee through its COM interfaces, with test sources feeding its input and test sinks
// on its outputs. The tests follow the set of output pins as connections come and go, the way pin
// enumerators notice such a change, reconnection by a filter graph, and the delivery of samples to
// several branches. Outputs can connect only once the input has a type, so the tests connect the
// source first and look pins up by name afresh after each change.
ComPtr<IBaseFilter> MakeTee()
{
    ComPtr<IBaseFilter> tee;
    EXPECT_EQ(CInfTee::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&tee)), S_OK);
    return tee;
}

// Keeps the order in which the filter enumerates its pins, so the comparisons in the tests check
// position as well as presence.
std::vector<std::string> OutputNames(IBaseFilter* filter)
{
    std::vector<std::string> names;
    for (auto& pin : Pins(filter, PINDIR_OUTPUT))
        names.push_back(PinName(pin));
    return names;
}

const CMediaType kType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);

TEST(Tee, ANewOutputAppearsWhenTheLastFreeOneConnectsAndGoesWhenOneIsFreed)
{
    auto tee = MakeTee();
    EXPECT_EQ(OutputNames(tee), (std::vector<std::string>{"Output1"}));
    auto sinkA = TestSink::Create();
    // With the input unconnected the tee has no media type to offer, so the same sink that
    // succeeds further down is refused here.
    EXPECT_NE(PinNamed(tee, "Output1")->Connect(PinNamed(sinkA, "In"), nullptr), S_OK) << "no type before the input connects";

    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(kType, 4096, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(tee, "Input"), nullptr), S_OK);
    ASSERT_EQ(PinNamed(tee, "Output1")->Connect(PinNamed(sinkA, "In"), nullptr), S_OK);
    // Connecting Output1 used up the last free output, so Output2 was added behind it.
    EXPECT_EQ(OutputNames(tee), (std::vector<std::string>{"Output1", "Output2"}));
    auto sinkB = TestSink::Create();
    ASSERT_EQ(PinNamed(tee, "Output2")->Connect(PinNamed(sinkB, "In"), nullptr), S_OK);
    EXPECT_EQ(OutputNames(tee), (std::vector<std::string>{"Output1", "Output2", "Output3"}));

    // Freeing Output1 while Output3 is free leaves one free pin.
    ASSERT_EQ(PinNamed(tee, "Output1")->Disconnect(), S_OK);
    // Disconnect acts on one end of a connection, so the sink's pin is released separately.
    PinNamed(sinkA, "In")->Disconnect();
    // Output1 disappears although it was the first pin; the remaining outputs keep their names and
    // are not renumbered.
    EXPECT_EQ(OutputNames(tee), (std::vector<std::string>{"Output2", "Output3"}));
    // A refused type does not connect.
    auto picky = TestSink::Create(CMediaType(MEDIATYPE_Audio));
    // The sink accepts only audio while the tee passes on the video type of its input, so no
    // common type exists.
    EXPECT_NE(PinNamed(tee, "Output3")->Connect(PinNamed(picky, "In"), nullptr), S_OK);
}

TEST(Tee, PinEnumeratorsFallOutOfStepWhenAnOutputAppearsUntilReset)
{
    auto tee = MakeTee();
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(kType, 4096, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(tee, "Input"), nullptr), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(tee->EnumPins(&pins), S_OK);
    IPin* first = nullptr;
    ASSERT_EQ(pins->Next(1, &first, nullptr), S_OK);
    // Next hands out a reference with the pin, which a raw pointer has to give back by hand.
    first->Release();
    ComPtr<IEnumPins> clone;
    // The clone is taken before the pin list changes, so it must go stale together with the
    // enumerator it came from.
    ASSERT_EQ(pins->Clone(&clone), S_OK);

    auto sink = TestSink::Create();
    ASSERT_EQ(PinNamed(tee, "Output1")->Connect(PinNamed(sink, "In"), nullptr), S_OK);  // adds Output2
    IPin* got[3] = {};
    // Starts at a non-zero value, so the check for 0 proves that the failing call wrote the count.
    ULONG fetched = 7;
    EXPECT_EQ(pins->Next(3, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);

    ASSERT_EQ(pins->Reset(), S_OK);
    // Skips the input pin, which is enumerated first. Two outputs are left, so asking for three
    // gives S_FALSE with a count of 2.
    ASSERT_EQ(pins->Skip(1), S_OK);
    ASSERT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<std::string> names;
    for (ULONG i = 0; i < fetched; ++i) {
        ComPtr<IPin> held;
        // Attach takes over the reference that Next added, and held releases it at the end of the
        // pass.
        held.Attach(got[i]);
        names.push_back(PinName(held));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Output1", "Output2"}));
}

TEST(Tee, AnOutputReconnectedByTheGraphStaysAnOutputInItsPlace)
{
    CoInitialize(nullptr);
    {
        // The inner scope releases the graph, filters and pins before CoUninitialize runs.
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        auto tee = MakeTee();
        TestSource* source = nullptr;
        auto sourceFilter = TestSource::Create(kType, 4096, &source);
        auto sinkA = TestSink::Create();
        auto sinkB = TestSink::Create();
        for (IBaseFilter* f : {sourceFilter.Get(), tee.Get(), sinkA.Get(), sinkB.Get()})
            ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
        ASSERT_EQ(graph->ConnectDirect(source->Output(), PinNamed(tee, "Input"), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(PinNamed(tee, "Output1"), PinNamed(sinkA, "In"), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(PinNamed(tee, "Output2"), PinNamed(sinkB, "In"), nullptr), S_OK);
        // Reconnecting the first branch breaks it while Output3 is free: the pin comes back.
        ASSERT_EQ(graph->Reconnect(PinNamed(sinkA, "In")), S_OK);
        // A plain disconnect would have dropped Output1, as the first test shows. During a
        // reconnect the pin must survive in its old position, or the graph would be left without
        // the pin it is about to connect again.
        EXPECT_EQ(OutputNames(tee), (std::vector<std::string>{"Output1", "Output2", "Output3"}));
        ComPtr<IPin> peer;
        ASSERT_EQ(PinNamed(tee, "Output1")->ConnectedTo(&peer), S_OK);
        EXPECT_EQ(peer.Get(), PinNamed(sinkA, "In").Get());
        // The same must hold when the reconnect is asked for on the tee's own pin instead of the
        // sink's.
        ASSERT_EQ(graph->Reconnect(PinNamed(tee, "Output2")), S_OK);
        EXPECT_EQ(OutputNames(tee), (std::vector<std::string>{"Output1", "Output2", "Output3"}));
    }
    CoUninitialize();
}

TEST(Tee, EveryConnectedBranchGetsEverySampleAndAFailingBranchDoesNotStopTheOthers)
{
    auto tee = MakeTee();
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(kType, 4096, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(tee, "Input"), nullptr), S_OK);
    TestSink* sinks[3] = {};
    std::vector<ComPtr<IBaseFilter>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(TestSink::Create(CMediaType(), &sinks[i]));
        // The last output is the free one, because each connection adds a new pin at the end. The
        // three passes therefore connect Output1, Output2 and Output3 in turn.
        ASSERT_EQ(Pins(tee, PINDIR_OUTPUT).back()->Connect(sinks[i]->Input(), nullptr), S_OK);
    }
    // Filters are paused from the sinks back to the source, so every receiver is ready before the
    // source can deliver anything.
    for (auto& f : held)
        ASSERT_EQ(f->Pause(), S_OK);
    ASSERT_EQ(tee->Pause(), S_OK);
    ASSERT_EQ(sourceFilter->Pause(), S_OK);

    const std::vector<std::uint8_t> first = {1, 2, 3}, second = {4, 5};
    EXPECT_EQ(source->Push(first, 100, 200, true), S_OK);
    // Only the middle branch fails, so the third sink shows that delivery goes on past the
    // failure.
    sinks[1]->FailWith(E_FAIL);
    EXPECT_EQ(source->Push(second, 200, 300), S_OK) << "one failing branch is not the stream's failure";
    EXPECT_EQ(source->EndOfStream(), S_OK);
    for (TestSink* sink : sinks) {
        const auto samples = sink->Samples();
        // The failing sink is held to the same count, so it records a sample even when it returns
        // an error for it.
        ASSERT_EQ(samples.size(), 2u);
        EXPECT_EQ(samples[0].bytes, first);
        EXPECT_EQ(samples[0].start, 100);
        EXPECT_EQ(samples[0].stop, 200);
        EXPECT_TRUE(samples[0].discontinuity);
        EXPECT_EQ(samples[1].bytes, second);
        EXPECT_EQ(sink->EndOfStreams(), 1);
    }
    sourceFilter->Stop();
    tee->Stop();
    for (auto& f : held)
        f->Stop();
}

}  // namespace
