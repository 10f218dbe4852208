// The teletext property page in a test frame: typed page numbers, Set, Apply and the site's
// dirty flag, reopening, the range notice and saving the page to a file.
#include "filters/teletext/DVBTeletextFilter.h"
#include "filters/teletext/TeletextPropertyPage.h"
#include "platform/outside/teletext/TeletextPageFile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiTesting.h"
#include "tests/filters/teletext/TeletextFixture.h"
#include "tests/harness/Testing.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace ttxtest;
namespace uit = platform::ui::testing;
namespace fs = std::filesystem;

namespace {

// Keeps the flags of each status call in order, so a test can check both how many notices came and
// what they said.
class RecordingSite final : public com::ComObject<RecordingSite, IPropertyPageSite> {
public:
    HRESULT OnStatusChange(DWORD flags) override
    {
        changes.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    std::vector<DWORD> changes;
};

// A frame window, a filter and the page on it, active.
class PropertyPageFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        uit::ResetScripts();
        // Chosen before the filter exists, so the wanted class is in place whenever the filter
        // asks for a renderer.
        renderer = Renderer();
        ASSERT_TRUE(frame.CreateEx(0, nullptr, "Properties", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 200}, nullptr, 0));
        ASSERT_EQ(CDVBTeletextFilter::CreateInstance(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        const CMediaType sections(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None);
        // Calls the filter directly, without a graph or a connected pin. The cast holds because
        // the filter was created by this very class just above.
        ASSERT_EQ(static_cast<CDVBTeletextFilter*>(filter.Get())->CheckInputType(&sections), S_OK);
        pages = filter.As<NXDVBTtx>();
        ASSERT_EQ(CTeletextPropertyPage::CreateInstance(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
        // The site is attached before the page opens, so a notice sent while the edit is being
        // filled would be recorded too.
        site = new RecordingSite;
        ASSERT_EQ(page->SetPageSite(site), S_OK);
        IUnknown* object = filter.Get();
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        Open();
    }
    // Undoes SetUp in reverse: the page's window goes first, then the page lets go of the filter
    // (zero objects) and of the site, and the parent frame is destroyed last.
    void TearDown() override
    {
        if (Concrete()->Window())
            page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        frame.DestroyWindow();
    }
    // SetUp calls this rather than a constructor, so the override of a derived fixture takes
    // effect.
    virtual RendererInUse Renderer() { return UseRecordingRenderer(); }
    // A failed ASSERT here leaves just this helper, and the calling test carries on with the
    // failure recorded.
    void Open()
    {
        const RECT rect{10, 10, 260, 94};
        ASSERT_EQ(page->Activate(frame.m_hWnd, &rect, FALSE), S_OK);
        ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    }
    // Replaces the window but keeps the page object, its site and its filter, so text shown
    // afterwards can't come from the old edit control.
    void Reopen()
    {
        ASSERT_EQ(page->Deactivate(), S_OK);
        Open();
    }
    CTeletextPropertyPage* Concrete() { return static_cast<CTeletextPropertyPage*>(page.Get()); }
    // Looks the control up from the page's current window at each call, which keeps it usable
    // after Reopen.
    CWnd* Control(int id) { return CWnd::FromHandle(platform::ui::GetDlgItem(Concrete()->Window(), id)); }
    std::string Typed() { return Control(IDC_TELETEXT_PAGE_NUMBER)->GetWindowText(); }
    void Type(const char* text) { Control(IDC_TELETEXT_PAGE_NUMBER)->SetWindowText(text); }
    void Click(int id) { static_cast<CButton*>(Control(id))->Click(); }
    // The digits of the page number are hexadecimal digits here: page 150 is 0x150, not 150.
    int FilterPage()
    {
        int p = 0;
        pages->GetPage(&p);
        return p;
    }

    // Declared first and therefore destroyed last, so the renderer class outlives the filter and
    // page members below.
    RendererInUse renderer;
    CWnd frame;
    ComPtr<IBaseFilter> filter;
    ComPtr<NXDVBTtx> pages;
    ComPtr<IPropertyPage> page;
    ComPtr<RecordingSite> site;
};

class PropertyPageWithRenderer : public PropertyPageFrame {
protected:
    RendererInUse Renderer() override { return UseRealRenderer(); }
};

}  // namespace

TEST(TeletextPageNumbers, ConversionTable)
{
    struct Case {
        const char* text;
        int page;  // -1: refused
    };
    // Three decimal digits are read as hexadecimal ones, so "150" means 0x150 (336). Blanks around
    // the number are accepted but not inside it; signs are refused, and so are letters, even in
    // "1a5", which would be valid hexadecimal.
    const Case cases[] = {
        {"100", 0x100}, {"150", 0x150}, {"899", 0x899}, {"190", 0x190}, {"801", 0x801}, {" 123 ", 0x123},
        {"099", -1},    {"50", -1},     {"900", -1},    {"999", -1},    {"1000", -1},   {"-100", -1},
        {"+150", -1},   {"abc", -1},    {"1a5", -1},    {"", -1},       {"   ", -1},    {"15 0", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto page = TeletextPageFromText(c.text);
        EXPECT_EQ(page ? *page : -1, c.page);
    }
}

TEST_F(PropertyPageFrame, ShowsTheFiltersPageAndTellsTheSiteWhenEdited)
{
    EXPECT_EQ(Typed(), "100");
    EXPECT_TRUE(site->changes.empty());  // filling the edit is no change of the user's
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // An unfinished number is enough: the dirty flag follows the edit, not whether the text is a
    // valid page. The list must hold exactly one notice.
    Type("15");
    EXPECT_EQ(site->changes, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(BstrToUtf8(info.pszTitle), "Teletext Decoder");
    CoTaskMemFree(info.pszTitle);
}

// Covers both ways to the filter, the Set button and Apply, with a reopening in between to show
// that the page kept the first choice.
TEST_F(PropertyPageFrame, SetSelectsTheTypedPageAndReopeningShowsIt)
{
    Type("150");
    Click(IDC_TELETEXT_SET);
    EXPECT_EQ(FilterPage(), 0x150);
    EXPECT_EQ(Concrete()->CurrentPage(), 0x150);
    Reopen();
    EXPECT_EQ(Typed(), "150");
    Type("899");
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(FilterPage(), 0x899);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

TEST_F(PropertyPageFrame, PagesOutsideTheMagazinesAreRefusedWithTheNotice)
{
    // Sets the initial 100, a valid page, so that each refusal below can be checked to leave 0x100
    // selected.
    Click(IDC_TELETEXT_SET);
    for (const char* text : {"1000", "50", "-150", "abc", "900"}) {
        SCOPED_TRACE(text);
        // Cleared in each round, so the count of one belongs to the current text alone. Apply is
        // called after the boxes were read and can't disturb that count.
        uit::ClearMessageBoxLog();
        Type(text);
        Click(IDC_TELETEXT_SET);
        const auto boxes = uit::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "input Page Range limit");
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(FilterPage(), 0x100);
        EXPECT_EQ(page->Apply(), E_FAIL);
    }
}

TEST_F(PropertyPageFrame, ConnectingNeedsThePageInterface)
{
    // Any COM object without the page interface will do here, and the recording site is at hand. A
    // missing interface and a null object must give different errors, and a page left without a
    // filter must refuse Apply.
    ComPtr<RecordingSite> other(new RecordingSite);
    IUnknown* notAFilter = other.Get();
    ComPtr<IPropertyPage> fresh;
    ASSERT_EQ(CTeletextPropertyPage::CreateInstance(IID_IPropertyPage, reinterpret_cast<void**>(&fresh)), S_OK);
    EXPECT_EQ(fresh->SetObjects(1, &notAFilter), E_NOINTERFACE);
    IUnknown* none = nullptr;
    EXPECT_EQ(fresh->SetObjects(1, &none), E_POINTER);
    EXPECT_EQ(fresh->Apply(), E_UNEXPECTED);
}

TEST_F(PropertyPageWithRenderer, SavesThePageToTheChosenFile)
{
    // Feeds the decoder directly. Header and Row supply one page with a single text row, which
    // must reappear in the file.
    const Bytes payload = Payload({Header(1, 0x00, "DEMO"), Row(1, 1, "SAVED ROW")});
    static_cast<CDVBTeletextFilter*>(filter.Get())->Decoder().ParsePESData(payload.data(), static_cast<long>(payload.size()));
    Click(IDC_TELETEXT_SET);  // draws page 100
    const fs::path file = pravix::testing::TempDir() / "page.Lurano";
    // Queued before the click, because the dialog asks for its answer while Click is running.
    uit::QueueFileDialogAnswer(file.string());
    Click(IDC_TELETEXT_SAVE);
    const auto dialogs = uit::ShownFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].open);
    EXPECT_NE(dialogs[0].filter.find("*.Lurano"), std::string::npos);
    std::ifstream in(file);
    std::string signature, header, row0, row1;
    std::getline(in, signature);
    std::getline(in, header);
    std::getline(in, row0);
    std::getline(in, row1);
    EXPECT_EQ(signature, teletext::kPageFileSignature);
    // The fixture's default header sets just C4 in the subcode word and just the serial bit in
    // c11to14, so subcode and national option are both 0.
    EXPECT_EQ(header, "page 100 subcode 0000 national 0");
    // Row 0 is read merely to reach row 1, and the comparison stops after the nine characters of
    // the text, leaving the rest of the row aside.
    EXPECT_EQ(row1.substr(0, 9), "SAVED ROW");
    EXPECT_TRUE(uit::ShownMessageBoxes().empty());
}

TEST_F(PropertyPageWithRenderer, CancellingTheSaveSavesNothingAndSaysNothing)
{
    Click(IDC_TELETEXT_SET);
    // An empty optional stands for the user cancelling the dialog, which must not be reported as
    // an error.
    uit::QueueFileDialogAnswer(std::nullopt);
    Click(IDC_TELETEXT_SAVE);
    EXPECT_EQ(uit::ShownFileDialogs().size(), 1u);
    EXPECT_TRUE(uit::ShownMessageBoxes().empty());
}

TEST_F(PropertyPageWithRenderer, AFailedSaveShowsTheNotice)
{
    Click(IDC_TELETEXT_SET);
    // This test doesn't create the directory "missing", so the file can't be opened for writing
    // and the notice has to appear.
    uit::QueueFileDialogAnswer((pravix::testing::TempDir() / "missing" / "page.Lurano").string());
    Click(IDC_TELETEXT_SAVE);
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Save to File Error");
}
