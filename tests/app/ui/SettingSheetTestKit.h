// Helpers of the settings sheet's tests: running a body once a window or the main window's
// sheet is on screen, the user's clicks and typing on a page, the tab texts of a sheet, a
// volume of a chosen kind for the working folder, and an analog capture wrapper over the
// stand-in capture and tuner servers whose picture colours behave like a capture card's.
// Header only.
#pragma once

#include "app/analog/AnalogCapture.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "platform/core/Registry.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/analog/AnalogFakes.h"
#include "tests/app/ui/RecordingTestKit.h"
#include "tests/harness/Testing.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sheettest {

namespace script = platform::ui::testing;

// Runs `body` once, as soon as `shown()` holds, from inside whatever modal loop runs then.
inline void WhenTrue(const std::function<bool()>& shown, const std::function<void()>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, body] {
        if (!shown())
            return;
        poll->stop();
        poll->deleteLater();
        body();
    });
    poll->start();
}

inline void WhenShown(CWnd& window, const std::function<void()>& body)
{
    WhenTrue([&window] { return window.m_hWnd && window.IsWindowVisible(); }, body);
}

// The main window's settings sheet, once it is on screen.
inline void WhenSettingSheetShown(CTVApplicationDlg& main, const std::function<void(CPropertySheet&)>& body)
{
    WhenTrue(
        [&main] {
            auto* sheet = dynamic_cast<CPropertySheet*>(main.m_pSettingSheet);
            return sheet && sheet->m_hWnd && sheet->IsWindowVisible();
        },
        [&main, body] { body(*dynamic_cast<CPropertySheet*>(main.m_pSettingSheet)); });
}

inline std::vector<std::string> PageTitles(const CPropertySheet& sheet)
{
    std::vector<std::string> titles;
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        titles.push_back(sheet.GetPage(i)->Title());
    return titles;
}

inline void Drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Clicks a button, check box or radio of `page` with the mouse.
inline void Click(CWnd& page, int id)
{
    CWnd* control = page.GetDlgItem(id);
    ASSERT_NE(control, nullptr) << id;
    auto* button = qobject_cast<QAbstractButton*>(control->GetWidget());
    ASSERT_NE(button, nullptr) << id;
    // Near the left edge: a check box or radio takes clicks on its box and text only.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(std::min(8, button->width() / 2), button->height() / 2));
    Drain();
}

// Replaces the text of an edit of `page` by typing `text`.
inline void Type(CWnd& page, int id, const std::string& text)
{
    CWnd* control = page.GetDlgItem(id);
    ASSERT_NE(control, nullptr) << id;
    auto* edit = qobject_cast<QLineEdit*>(control->GetWidget());
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
    Drain();
}

// Chooses an entry of a combo box of `page` as the user does (the page hears CBN_SELCHANGE).
inline void Choose(CWnd& page, int id, int index)
{
    auto* combo = static_cast<CComboBox*>(page.GetDlgItem(id));
    ASSERT_NE(combo, nullptr) << id;
    combo->SetCurSel(index);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(CBN_SELCHANGE)), reinterpret_cast<LPARAM>(combo->m_hWnd));
}

inline bool IsChecked(const CWnd& page, int id)
{
    return page.IsDlgButtonChecked(id) == BST_CHECKED;
}

inline std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : script::ShownMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

// The working folder's volume: of the kind the case chooses, with plenty of room.
using mainwindowtest::FakeVolume;
using mainwindowtest::ScopedVolume;

// The analog capture wrapper over the stand-in servers, with a picture whose five colour
// properties keep their values (sharpness can be made missing) and a few data formats.
class ColourCapture final : public CAnalogCapture {
public:
    struct Colour {
        LONG value = 0;
        LONG defaultValue = 0;
        bool supported = true;
    };
    std::array<Colour, 5> colours{{{128, 128}, {100, 100}, {0, 0}, {64, 64}, {5, 5}}};
    std::vector<std::string> setColorCalls;

    ColourCapture() : CAnalogCapture("713x BDA Analog Capture", nullptr, kInputTuner) {}

    HRESULT GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) override
    {
        const Colour& c = colours.at(std::size_t(property));
        if (!c.supported)
            return kVideoSetNotSupported;
        *min = property == kColorHue ? -180 : 0;
        *max = 255;
        *step = 1;
        *defaultValue = c.defaultValue;
        *flags = kColorFlagsManual;
        return S_OK;
    }
    HRESULT SetColor(LONG property, LONG value, LONG flags) override
    {
        setColorCalls.push_back(std::to_string(property) + "=" + std::to_string(value) + " flags " + std::to_string(flags));
        colours.at(std::size_t(property)).value = value;
        return S_OK;
    }
    HRESULT GetColor(LONG property, LONG* value, LONG* flags) override
    {
        const Colour& c = colours.at(std::size_t(property));
        if (!c.supported)
            return kVideoSetNotSupported;
        *value = c.value;
        *flags = kColorFlagsManual;
        return S_OK;
    }
    HRESULT GetNumberOfcapabilitied(int* count, int* size) override
    {
        *count = 3;
        *size = 128;
        return S_OK;
    }
    HRESULT GetVideoType(int index, BSTR* name) override
    {
        static const char* kFormats[] = {"UYVY", "YUY2", "RGB24"};
        *name = SysAllocStringUtf8(kFormats[index % 3]);
        return S_OK;
    }
    HRESULT GetCompressCount(LONG* count) override
    {
        *count = 2;
        return S_OK;
    }
    HRESULT GetCompressName(int index, BSTR* name, int* hasPropertyPage) override
    {
        *name = SysAllocStringUtf8(index == 0 ? "MJPEG Compressor" : "DivX Codec");
        *hasPropertyPage = 0;
        return S_OK;
    }
};

// A main window (not shown) with a ColourCapture over the stand-in servers as its analog
// capture wrapper; the sleeps pass at once.
struct CaptureRig {
    CaptureRig() : capture(new analogtest::FakeCapture), tuner(new analogtest::FakeTuner)
    {
        platform::RegKey root;
        if (root.Open(platform::RegRoot::LocalMachine, "software\\Norvalix Pravix") == ERROR_SUCCESS)
            root.DeleteSubKeyTree("VideoParam");
        capture->AddRef();
        tuner->AddRef();
        auto* wrapper = new ColourCapture;
        wrapper->m_pCapture = capture;
        capture->AddRef();
        wrapper->m_bCaptureCreated = 1;
        wrapper->m_pTuner = tuner;
        tuner->AddRef();
        wrapper->m_bTunerCreated = 1;
        main.m_pAnalogCapture = wrapper;
        main.m_bCaptureCreated = true;
    }
    ~CaptureRig()
    {
        delete main.m_pAnalogCapture;
        main.m_pAnalogCapture = nullptr;
        capture->Release();
        tuner->Release();
    }
    ColourCapture& wrapper() { return *static_cast<ColourCapture*>(main.m_pAnalogCapture); }

    pravix::testing::ScopedManualClock clock;
    analogtest::FakeCapture* capture;
    analogtest::FakeTuner* tuner;
    CTVApplicationDlg main;
};

}  // namespace sheettest
