// Type negotiation between pins, direct and intelligent connection, rendering and the
// filter list of the graph.
#include "GraphFakes.h"

#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/GraphInterfaces.h"

#include "tests/harness/Testing.h"

#include <fstream>

namespace dshow::testing {
namespace {

// One row of the negotiation table, filled in field order. `agreedSubtype` is compared only when
// `expected` is a success code, so failing rows put GUID_NULL there.
struct NegotiationCase {
    const char* name;
    std::vector<CMediaType> offered;    // the output's types, in order
    std::vector<Accept> outputAccepts;  // what the output pin takes
    std::vector<Accept> inputAccepts;   // what the renderer's input takes
    // Types the renderer itself suggests. The first row suggests B, yet A is agreed, because the
    // output's own list comes first.
    std::vector<CMediaType> inputProposes;
    std::vector<CMediaType> pattern;    // at most one: the type given to ConnectDirect
    HRESULT expected;
    GUID agreedSubtype;
};

// googletest finds this overload by argument type and prints the row's name in messages instead of
// its raw bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os)
{
    *os << c.name;
}

class NegotiationTest : public ::testing::TestWithParam<NegotiationCase> {
protected:
    // As a fixture member it is built before the test body runs and destroyed after the body's
    // filters, pins and graph are gone.
    ComScope com_;
};

TEST_P(NegotiationTest, FirstTypeBothAcceptWins)
{
    const auto& c = GetParam();
    SourceOptions so;
    so.types = c.offered;
    so.accepts = c.outputAccepts;
    RendererOptions ro;
    ro.accepts = c.inputAccepts;
    ro.proposes = c.inputProposes;
    auto graph = NewGraph();
    auto source = FakeSource::Make(so);
    auto renderer = FakeRenderer::Make(ro);
    // Both filters have to join the graph first, since ConnectDirect refuses a pin whose filter is
    // outside it.
    ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, u"Renderer"), S_OK);
    auto out = PinOf(source, PINDIR_OUTPUT);
    auto in = PinOf(renderer, PINDIR_INPUT);
    // A null pattern leaves the choice open. Otherwise the pointer refers to the test parameter,
    // which lives as long as the test.
    const AM_MEDIA_TYPE* pattern = c.pattern.empty() ? nullptr : &c.pattern.front();
    EXPECT_EQ(graph->ConnectDirect(out, in, pattern), c.expected) << c.name;
    if (SUCCEEDED(c.expected)) {
        // Both ends are asked, because each pin keeps its own record of the connection and the two
        // must agree.
        EXPECT_EQ(ConnectionSubtype(out), c.agreedSubtype) << c.name;
        EXPECT_EQ(ConnectionSubtype(in), c.agreedSubtype) << c.name;
        ComPtr<IPin> peer;
        ASSERT_EQ(in->ConnectedTo(&peer), S_OK);
        EXPECT_EQ(peer.Get(), out.Get());
    } else {
        // Types may have been tried on both pins before the failure, so neither may be left
        // thinking it is connected.
        ComPtr<IPin> peer;
        EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED) << c.name;
        EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED) << c.name;
    }
}

const Accept kAnyA{MEDIATYPE_Video, kSubtypeA};
const Accept kAnyB{MEDIATYPE_Video, kSubtypeB};
const Accept kAnyC{MEDIATYPE_Video, kSubtypeC};

// In the third row the output offers A, which the input refuses; the input then proposes C, which
// the output takes, so C is agreed. The pattern rows differ in kind: a pattern with just major
// type and subtype picks B from the output's list, while a complete type is put to the pins as it
// stands, and its refusal gives VFW_E_TYPE_NOT_ACCEPTED. The last argument builds test names from
// the row names, since googletest does not allow spaces or apostrophes in them.
INSTANTIATE_TEST_SUITE_P(
    Table, NegotiationTest,
    ::testing::Values(
        NegotiationCase{"output's first choice", {MakeType(MEDIATYPE_Video, kSubtypeA), MakeType(MEDIATYPE_Video, kSubtypeB)},
                        {kAnyA, kAnyB}, {kAnyA, kAnyB}, {MakeType(MEDIATYPE_Video, kSubtypeB)}, {}, S_OK, kSubtypeA},
        NegotiationCase{"output's second choice", {MakeType(MEDIATYPE_Video, kSubtypeA), MakeType(MEDIATYPE_Video, kSubtypeB)},
                        {kAnyA, kAnyB}, {kAnyB}, {}, {}, S_OK, kSubtypeB},
        NegotiationCase{"the input's proposal after the output's", {MakeType(MEDIATYPE_Video, kSubtypeA)}, {kAnyA, kAnyC},
                        {kAnyC}, {MakeType(MEDIATYPE_Video, kSubtypeC)}, {}, S_OK, kSubtypeC},
        NegotiationCase{"no proposal both take", {MakeType(MEDIATYPE_Video, kSubtypeA)}, {kAnyA, kAnyC}, {kAnyC}, {}, {},
                        VFW_E_NO_ACCEPTABLE_TYPES, GUID_NULL},
        NegotiationCase{"pattern narrows the choice", {MakeType(MEDIATYPE_Video, kSubtypeA), MakeType(MEDIATYPE_Video, kSubtypeB)},
                        {kAnyA, kAnyB}, {kAnyA, kAnyB}, {}, {CMediaType(MEDIATYPE_Video, kSubtypeB)}, S_OK, kSubtypeB},
        NegotiationCase{"complete type refused by the input", {MakeType(MEDIATYPE_Video, kSubtypeA)}, {kAnyA}, {kAnyB}, {},
                        {MakeType(MEDIATYPE_Video, kSubtypeA)}, VFW_E_TYPE_NOT_ACCEPTED, GUID_NULL},
        NegotiationCase{"nothing in common", {MakeType(MEDIATYPE_Video, kSubtypeA)}, {kAnyA}, {{MEDIATYPE_Audio, GUID_NULL}},
                        {}, {}, VFW_E_NO_ACCEPTABLE_TYPES, GUID_NULL}),
    [](const ::testing::TestParamInfo<NegotiationCase>& info) { return CaseName(info.param.name); });

class GraphBuildTest : public ::testing::Test {
protected:
    ComScope com_;
    // Declared after `com_` and so destroyed before it: the graph lets go of its filters while the
    // COM scope is still there.
    ComPtr<IGraphBuilder> graph_ = NewGraph();
};

TEST_F(GraphBuildTest, NamesAreUniqueAndFound)
{
    auto a = FakeRenderer::Make();
    auto b = FakeRenderer::Make();
    auto c = FakeRenderer::Make();
    EXPECT_EQ(graph_->AddFilter(a, u"Video Render"), S_OK);
    // A name clash is still a success: the filter is added and the graph appends a number, here
    // giving "Video Render 0001".
    EXPECT_EQ(graph_->AddFilter(b, u"Video Render"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph_->AddFilter(c, nullptr), S_OK);
    // The new name does not help, because this filter object is already in the graph.
    EXPECT_EQ(graph_->AddFilter(a, u"Again"), E_INVALIDARG);
    EXPECT_EQ(FilterNames(graph_), (std::vector<std::string>{"Video Render", "Video Render 0001", "Filter"}));

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph_->FindFilterByName(u"Video Render 0001", &found), S_OK);
    EXPECT_EQ(found.Get(), b.Get());
    // The lookup is case-sensitive.
    EXPECT_EQ(graph_->FindFilterByName(u"video render", &found), VFW_E_NOT_FOUND);

    ASSERT_EQ(graph_->RemoveFilter(a), S_OK);
    EXPECT_EQ(graph_->RemoveFilter(a), VFW_E_NOT_FOUND);
    // Removal clears the name the filter knows itself by, while the remaining filters keep theirs:
    // "Video Render 0001" is not renumbered when the plain name becomes free.
    EXPECT_EQ(NameOf(a), "");
    EXPECT_EQ(FilterNames(graph_), (std::vector<std::string>{"Video Render 0001", "Filter"}));
}

TEST_F(GraphBuildTest, ConnectDirectChecksPinsAndGraph)
{
    auto source = FakeSource::Make();
    auto renderer = FakeRenderer::Make();
    auto outsider = FakeRenderer::Make();
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(renderer, u"Renderer");
    auto out = PinOf(source, PINDIR_OUTPUT);
    auto in = PinOf(renderer, PINDIR_INPUT);
    // Both pins are in the graph and unconnected, so the swapped direction is the one thing wrong.
    EXPECT_EQ(graph_->ConnectDirect(in, out, nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(graph_->ConnectDirect(out, PinOf(outsider, PINDIR_INPUT), nullptr), VFW_E_NOT_IN_GRAPH);
    ASSERT_EQ(graph_->ConnectDirect(out, in, nullptr), S_OK);
    EXPECT_EQ(graph_->ConnectDirect(out, in, nullptr), VFW_E_ALREADY_CONNECTED);

    // Disconnect breaks one side only; removing a filter breaks both.
    EXPECT_EQ(graph_->Disconnect(out), S_OK);
    ComPtr<IPin> peer;
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // The input still reports its old peer, so it needs a Disconnect of its own before the pair
    // can be connected again without VFW_E_ALREADY_CONNECTED.
    EXPECT_EQ(in->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(graph_->Disconnect(in), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(out, in, nullptr), S_OK);
    ASSERT_EQ(graph_->RemoveFilter(renderer), S_OK);
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphBuildTest, ConnectPlacesARegisteredTransformBetween)
{
    // With its default options this transform turns A into B, which is what the source and the
    // renderer below need between them.
    RegisterFakeTransform({}, kClsidFakeTransform, MERIT_NORMAL);
    auto source = FakeSource::Make();  // gives A
    RendererOptions ro;
    ro.accepts = {{MEDIATYPE_Video, kSubtypeB}};
    auto renderer = FakeRenderer::Make(ro);
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(renderer, u"Renderer");
    auto out = PinOf(source, PINDIR_OUTPUT);
    auto in = PinOf(renderer, PINDIR_INPUT);
    ASSERT_EQ(graph_->Connect(out, in), S_OK);
    // The graph adds the transform itself, after the two existing filters. The subtypes checked
    // next show A on the source side and B on the renderer side.
    EXPECT_EQ(FilterNames(graph_), (std::vector<std::string>{"Source", "Renderer", "Fake Transform"}));
    EXPECT_EQ(ConnectionSubtype(out), kSubtypeA);
    EXPECT_EQ(ConnectionSubtype(in), kSubtypeB);
}

TEST_F(GraphBuildTest, ConnectWithoutAPathLeavesTheGraphAsItWas)
{
    // A transform that takes A but gives C does not help a renderer of B; one of merit
    // "do not use" is never tried.
    RegisterFakeTransform({MEDIATYPE_Video, kSubtypeA, kSubtypeC}, kClsidFakeTransform, MERIT_NORMAL);
    // This one would fit exactly, A in and B out, so it is its merit alone that keeps Connect from
    // succeeding.
    RegisterFakeTransform({MEDIATYPE_Video, kSubtypeA, kSubtypeB}, kClsidFakeTransform2, MERIT_DO_NOT_USE);
    auto source = FakeSource::Make();
    RendererOptions ro;
    ro.accepts = {{MEDIATYPE_Video, kSubtypeB}};
    auto renderer = FakeRenderer::Make(ro);
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(renderer, u"Renderer");
    EXPECT_EQ(graph_->Connect(PinOf(source, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)), VFW_E_CANNOT_CONNECT);
    // A transform tried on the way must be taken out again when no path is found, and the source's
    // pin must be free.
    EXPECT_EQ(FilterNames(graph_), (std::vector<std::string>{"Source", "Renderer"}));
    ComPtr<IPin> peer;
    EXPECT_EQ(PinOf(source, PINDIR_OUTPUT)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphBuildTest, RenderTakesTheRendererAlreadyInTheGraph)
{
    // A registered renderer of higher merit exists, but the one in the graph is taken.
    RegisterFakeRenderer({}, kClsidFakeRenderer2, MERIT_PREFERRED);
    auto source = FakeSource::Make();
    auto renderer = FakeRenderer::Make();
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(renderer, u"Video Mixing Renderer");
    ASSERT_EQ(graph_->Render(PinOf(source, PINDIR_OUTPUT)), S_OK);
    // Still two names: the registered renderer was not added, despite its higher merit.
    EXPECT_EQ(FilterNames(graph_), (std::vector<std::string>{"Source", "Video Mixing Renderer"}));
    ComPtr<IPin> peer;
    ASSERT_EQ(PinOf(renderer, PINDIR_INPUT)->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(graph_->Render(PinOf(source, PINDIR_OUTPUT)), VFW_E_ALREADY_CONNECTED);
}

TEST_F(GraphBuildTest, RenderAddsRegisteredFiltersByMerit)
{
    // The source gives A and both registered renderers want B, so rendering needs the transform
    // and then one renderer, three filters in all.
    RegisterFakeTransform({}, kClsidFakeTransform, MERIT_NORMAL);
    RendererOptions onlyB;
    onlyB.accepts = {{MEDIATYPE_Video, kSubtypeB}};
    // The less wanted renderer is registered first, so taking the first one registered would give
    // the wrong class.
    RegisterFakeRenderer(onlyB, kClsidFakeRenderer, MERIT_UNLIKELY);
    RegisterFakeRenderer(onlyB, kClsidFakeRenderer2, MERIT_PREFERRED);
    auto source = FakeSource::Make();
    graph_->AddFilter(source, u"Source");
    ASSERT_EQ(graph_->Render(PinOf(source, PINDIR_OUTPUT)), S_OK);
    ASSERT_EQ(FilterNames(graph_).size(), 3u);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph_->FindFilterByName(u"Fake Renderer", &renderer), S_OK);
    // The class id, not the name, tells which of the two registered renderers was chosen.
    CLSID clsid;
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, kClsidFakeRenderer2);
}

TEST_F(GraphBuildTest, RenderWithoutARendererFailsCleanly)
{
    auto source = FakeSource::Make();
    RendererOptions audioOnly;
    // The graph's one renderer takes audio while the source gives video, and this test registers
    // no filter that could bridge them.
    audioOnly.accepts = {{MEDIATYPE_Audio, GUID_NULL}};
    auto renderer = FakeRenderer::Make(audioOnly);
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(renderer, u"Audio");
    EXPECT_EQ(graph_->Render(PinOf(source, PINDIR_OUTPUT)), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(FilterNames(graph_), (std::vector<std::string>{"Source", "Audio"}));
}

TEST_F(GraphBuildTest, ReconnectNegotiatesAgain)
{
    SourceOptions so;
    so.types = {MakeType(MEDIATYPE_Video, kSubtypeA), MakeType(MEDIATYPE_Video, kSubtypeB)};
    auto source = FakeSource::Make(so);
    RendererOptions ro;
    // A GUID_NULL subtype stands for any subtype, so the renderer takes both A and B, and the
    // source's first choice, A, wins both times.
    ro.accepts = {{MEDIATYPE_Video, GUID_NULL}};
    auto renderer = FakeRenderer::Make(ro);
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(renderer, u"Renderer");
    auto in = PinOf(renderer, PINDIR_INPUT);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(source, PINDIR_OUTPUT), in, nullptr), S_OK);
    // Naming one end is enough: the graph finds the other through the existing connection, which
    // is why an unconnected pin is refused below.
    EXPECT_EQ(graph_->Reconnect(in), S_OK);
    EXPECT_EQ(ConnectionSubtype(in), kSubtypeA);
    ComPtr<IPin> unconnected = PinOf(FakeRenderer::Make(), PINDIR_INPUT);
    EXPECT_EQ(graph_->Reconnect(unconnected), VFW_E_NOT_CONNECTED);
}

// A file source for RenderFile: loads any existing file and gives type A.
class FakeFileSource final : public CSource, public IFileSourceFilter {
public:
    FakeFileSource() : CSource("Fake file source", kClsidFakeFileSource)
    {
        HRESULT hr = S_OK;
        // The pointer is not kept here: in the DirectShow base classes a stream adds itself to the
        // source it is given, and the source then owns it.
        new FakeSourceStream(this, {}, &hr);
    }
    // IUnknown is inherited through both bases; the macro supplies one set of its methods, which
    // forward to the object's owner.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The base class does not know this interface, so it has to be answered here before the
        // rest is passed on.
        if (iid == IFileSourceFilter::kIid)
            return GetInterface(static_cast<IFileSourceFilter*>(this), object);
        return CSource::NonDelegatingQueryInterface(iid, object);
    }
    // Remembers the name without opening the file, so the contents matter only to the graph's
    // search for a source.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override
    {
        loaded_ = Utf16(fileName);
        return S_OK;
    }
    // The name is a fresh CoTaskMem copy, which the caller must release with CoTaskMemFree.
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) override
    {
        *fileName = CoTaskMemStrDupUtf8(Utf8(loaded_));
        return S_OK;
    }
    static HRESULT Create(REFIID iid, void** object)
    {
        auto* f = new FakeFileSource();
        // The object starts with no references, so this temporary one keeps it alive during the
        // query. On success the count goes 1, 2, 1 and the caller holds the last reference; on
        // failure the release below brings it to 0 and deletes the object.
        f->NonDelegatingAddRef();
        HRESULT hr = f->NonDelegatingQueryInterface(iid, object);
        f->NonDelegatingRelease();
        return hr;
    }

private:
    // Empty until Load has been called.
    std::u16string loaded_;
};

TEST_F(GraphBuildTest, RenderFileFindsTheSourceByExtensionOrContent)
{
    RegisterBuiltinClass(kClsidFakeFileSource, &FakeFileSource::Create, "Fake file source");
    ASSERT_EQ(RegisterFileSource(".mpg", kClsidFakeFileSource), S_OK);
    const BYTE magic[] = {'P', 'V', 'X', '1'};
    // The four bytes are looked for at offset 2: in "..PVX1" the P is at byte 2, right after the
    // two dots.
    ASSERT_EQ(RegisterFileSourcePattern("pravix test", 2, magic, kClsidFakeFileSource), S_OK);
    auto renderer = FakeRenderer::Make();
    graph_->AddFilter(renderer, u"Video Mixing Renderer");

    const auto dir = pravix::testing::TempDir("media");
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the graph reads them. "Clip.MPG" differs in case from the registered
        // ".mpg", "title" has no extension and can match by content alone, and "notes.txt" matches
        // neither way.
        std::ofstream(dir / "Clip.MPG") << "anything";
        std::ofstream(dir / "title") << "..PVX1 and the rest";
        std::ofstream(dir / "notes.txt") << "plain text";
    }
    const std::u16string clip = Utf16((dir / "Clip.MPG").string());
    ASSERT_EQ(graph_->RenderFile(clip.c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> source;
    // The source filter is named after the full path that was rendered.
    ASSERT_EQ(graph_->FindFilterByName(clip.c_str(), &source), S_OK);
    ComPtr<IPin> peer;
    EXPECT_EQ(PinOf(renderer, PINDIR_INPUT)->ConnectedTo(&peer), S_OK);

    auto second = NewGraph();
    second->AddFilter(FakeRenderer::Make(), u"Renderer");
    EXPECT_EQ(second->RenderFile(Utf16((dir / "title").string()).c_str(), nullptr), S_OK);
    EXPECT_EQ(second->RenderFile(Utf16((dir / "notes.txt").string()).c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    // The extension is a registered one, but a missing file is reported as such rather than as an
    // unknown type.
    EXPECT_EQ(second->RenderFile(Utf16((dir / "missing.mpg").string()).c_str(), nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The renderer and the source for "title" remain; the two failed calls added nothing.
    EXPECT_EQ(FilterNames(second).size(), 2u);
}

}  // namespace
}  // namespace dshow::testing
