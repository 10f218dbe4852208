// The running object table as graph tools use it: a graph registered under an item
// moniker's name is found by an equal moniker and kept alive until it is revoked.
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/RunningObjects.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Checks the running object table in two tests: one follows a graph from registration to
// revocation, the other passes arguments that have to be refused. Each lookup builds a new moniker
// from the same delimiter and item, so a match can only rest on the name and not on the moniker
// object. The helper reports a failed creation with EXPECT and still returns its pointer, so a
// test runs on after it.
ComPtr<IMoniker> ItemMoniker(const char16_t* delimiter, const std::string& item)
{
    ComPtr<IMoniker> moniker;
    ComBstr wide(item);
    EXPECT_EQ(CreateItemMoniker(delimiter, wide.Get(), &moniker), S_OK);
    return moniker;
}

TEST(RunningObjects, AGraphRegisteredUnderAnItemNameIsFoundAndKeptAliveUntilRevoked)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ComPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);

    char item[64];
    std::snprintf(item, sizeof(item), "FilterGraph %08x pid %08x", 0x12ab34u, 0x1c2fu);
    ComPtr<IMoniker> name = ItemMoniker(u"!", item);
    LPOLESTR display = nullptr;
    ASSERT_EQ(name->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_EQ(BstrToUtf8(display), std::string("!") + item);
    CoTaskMemFree(display);

    DWORD registration = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, name, &registration), S_OK);
    EXPECT_NE(registration, 0u);
    DWORD second = 0;
    // MK_S_MONIKERALREADYREGISTERED is a success code: the second entry exists and has its own
    // cookie. It has to be revoked by itself, or the graph would still be found after the first
    // cookie is gone.
    EXPECT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, name, &second), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_EQ(table->Revoke(second), S_OK);

    IGraphBuilder* raw = graph.Get();
    graph = nullptr;  // the table's reference keeps the graph
    ComPtr<IUnknown> found;
    ASSERT_EQ(table->GetObject(ItemMoniker(u"!", item), &found), S_OK);
    EXPECT_EQ(found.As<IGraphBuilder>().Get(), raw);
    EXPECT_EQ(table->IsRunning(ItemMoniker(u"!", item)), S_OK);
    // Dropped before the revoke, so that the table's reference is the last one this test arranged.
    found = nullptr;

    EXPECT_EQ(table->Revoke(registration), S_OK);
    EXPECT_EQ(table->Revoke(registration), E_INVALIDARG);
    EXPECT_EQ(table->IsRunning(ItemMoniker(u"!", item)), S_FALSE);
    EXPECT_EQ(table->GetObject(ItemMoniker(u"!", item), &found), MK_E_UNAVAILABLE);
    CoUninitialize();
}

TEST(RunningObjects, BadArgumentsAreRefused)
{
    ComPtr<IRunningObjectTable> table;
    EXPECT_EQ(GetRunningObjectTable(1, &table), E_INVALIDARG);
    ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
    DWORD registration = 7;
    EXPECT_EQ(table->Register(0, nullptr, ItemMoniker(u"!", "x"), &registration), E_INVALIDARG);
    // A refused call leaves the caller's cookie alone: the 7 set beforehand is still there.
    EXPECT_EQ(registration, 7u);
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateItemMoniker(u"!", nullptr, &moniker), E_INVALIDARG);
    EXPECT_EQ(ItemMoniker(u"!", "x")->BindToObject(nullptr, nullptr, IUnknown::kIid, nullptr), E_NOTIMPL);
}

}  // namespace
