// Helpers of Skovera's tests: a VVideoSet that plays a capture source and records every call,
// a main window that records WM_TV_APPLY_PAGE, running a modal sheet or dialog with an action,
// and the user-profile file's bytes.
#pragma once

#include "platform/com/Com.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "propsheet/VVideoSet.h"
#include "tests/harness/Testing.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace proptest {

// A capture source for the pages: five picture properties, data formats and system
// compressors. Every call is logged as one line ("GetColorRange 4", "SetColor 2 40 2"...).
class FakeVideoSet final : public VVideoSet {
public:
    struct Property {
        HRESULT rangeResult = S_OK;
        LONG min = 0, max = 100, step = 10, defaultValue = 50, flags = 2;
        HRESULT getResult = S_OK;
        LONG value = 50;
    };
    struct Compressor {
        std::string name;
        int hasPage = 0;
    };

    FakeVideoSet()
    {
        for (int p = 0; p < kColorPropertyCount; ++p) {
            properties[size_t(p)].min = -10 * p;
            properties[size_t(p)].max = 100 + 10 * p;
            properties[size_t(p)].defaultValue = 40 + p;
            properties[size_t(p)].value = 20 + p;
        }
    }

    std::array<Property, kColorPropertyCount> properties;
    std::vector<std::string> formats = {"UYVY", "YUY2", "RGB24"};
    std::vector<Compressor> compressors = {{"MJPEG Compressor", 1}, {"Cinepak Codec", 0}, {"DivX Codec", 1}};
    std::vector<std::string> calls;

    bool Called(const std::string& prefix) const
    {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    HRESULT GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) override
    {
        Log("GetColorRange " + std::to_string(property));
        const Property& p = properties.at(size_t(property));
        if (FAILED(p.rangeResult))
            return p.rangeResult;  // the out-values stay as the caller left them
        *min = p.min;
        *max = p.max;
        *step = p.step;
        *defaultValue = p.defaultValue;
        *flags = p.flags;
        return S_OK;
    }
    HRESULT SetColor(LONG property, LONG value, LONG flags) override
    {
        Log("SetColor " + std::to_string(property) + " " + std::to_string(value) + " " + std::to_string(flags));
        properties.at(size_t(property)).value = value;
        return S_OK;
    }
    HRESULT GetColor(LONG property, LONG* value, LONG* flags) override
    {
        Log("GetColor " + std::to_string(property));
        const Property& p = properties.at(size_t(property));
        if (FAILED(p.getResult))
            return p.getResult;
        *value = p.value;
        *flags = 2;
        return S_OK;
    }
    HRESULT GetNumberOfcapabilitied(int* count, int* size) override
    {
        Log("GetNumberOfcapabilitied");
        *count = int(formats.size());
        *size = 128;
        return S_OK;
    }
    HRESULT GetVideoType(int index, BSTR* name) override
    {
        Log("GetVideoType " + std::to_string(index));
        *name = SysAllocStringUtf8(formats.at(size_t(index)));
        ++liveStrings;
        return S_OK;
    }
    HRESULT GetCompressName(int index, BSTR* name, int* hasPropertyPage) override
    {
        Log("GetCompressName " + std::to_string(index));
        *name = SysAllocStringUtf8(compressors.at(size_t(index)).name);
        *hasPropertyPage = compressors.at(size_t(index)).hasPage;
        ++liveStrings;
        return S_OK;
    }
    HRESULT GetCompressCount(LONG* count) override
    {
        Log("GetCompressCount");
        *count = LONG(compressors.size());
        return S_OK;
    }
    HRESULT SetCompressorConfig(HWND, const char* name) override
    {
        Log(std::string("SetCompressorConfig ") + name);
        return S_OK;
    }
    HRESULT GetCountryName(BSTR*, int) override { return Tuner("GetCountryName"); }
    HRESULT GetNoOfCountry(LONG*) override { return Tuner("GetNoOfCountry"); }
    HRESULT ChannelMinMax(LONG*, LONG*) override { return Tuner("ChannelMinMax"); }
    HRESULT get_CountryCode(LONG*) override { return Tuner("get_CountryCode"); }
    HRESULT put_CountryCode(LONG) override { return Tuner("put_CountryCode"); }
    HRESULT get_Mode(LONG*) override { return Tuner("get_Mode"); }
    HRESULT put_Mode(LONG) override { return Tuner("put_Mode"); }
    HRESULT get_InputType(LONG*) override { return Tuner("get_InputType"); }
    HRESULT put_InputType(LONG) override { return Tuner("put_InputType"); }
    HRESULT get_Channel(LONG*) override { return Tuner("get_Channel"); }
    HRESULT put_Channel(LONG) override { return Tuner("put_Channel"); }
    HRESULT SetVideoStandard(TVStandard) override { return Tuner("SetVideoStandard"); }
    HRESULT GetTVStandard(LONG*) override { return Tuner("GetTVStandard"); }

    // BSTRs handed out (the pages free each one; a leak shows under the sanitizers).
    int liveStrings = 0;

private:
    void Log(std::string line) { calls.push_back(std::move(line)); }
    HRESULT Tuner(const char* name)
    {
        Log(name);
        return E_FAIL;
    }
};

// The main window the sheet reports to: every WM_TV_APPLY_PAGE with what the page held then.
class ApplyRecorder : public CWnd {
public:
    struct Apply {
        WPARAM kind;
        LPARAM page;
    };
    ApplyRecorder();
    std::vector<Apply> applies;
    // Runs during each WM_TV_APPLY_PAGE, before it is recorded.
    std::function<void(WPARAM, LPARAM)> onApply;
};

// Runs `action` once `window` is on screen, then the modal loop of `runModal`; returns its
// result. The action must end the modal window.
INT_PTR RunModal(CWnd& window, const std::function<INT_PTR()>& runModal, const std::function<void()>& action);

// Runs `action` on the next modal dialog or sheet that appears after this call whose window
// title is `title` (the profile manager, the video sheet...).
void WhenWindowShown(const std::string& title, std::function<void(HWND)> action);

// Presses `button` of a modal dialog or sheet once the current handler is done, unless it
// has ended by then (a window that is gone drops the message). CancelLater presses Cancel.
void PressLater(CWnd& window, int button);
inline void CancelLater(CWnd& window)
{
    PressLater(window, IDCANCEL);
}

// Pumps the loop for what is already queued.
void Drain();

// The control of a page or dialog.
template <class T>
T* Item(CWnd& window, int id)
{
    return static_cast<T*>(window.GetDlgItem(id));
}
inline bool Enabled(CWnd& window, int id)
{
    CWnd* item = window.GetDlgItem(id);
    return item && item->IsWindowEnabled();
}
inline bool Visible(CWnd& window, int id)
{
    CWnd* item = window.GetDlgItem(id);
    return item && (item->GetStyle() & WS_VISIBLE);
}
// A user's click on a button (BN_CLICKED follows) or choice in a list (CBN_SELCHANGE).
void Click(CWnd& window, int id);
void Choose(CWnd& window, int id, int index);

// The user-profile file and its bytes.
std::filesystem::path UserProfileFile();
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// One record of the user-profile file, built byte by byte from the file's description.
struct RecordBytes {
    std::string name;  // Windows-1252 bytes
    std::int32_t userFlag = 1;
    std::array<std::int32_t, 13> numbers{};
};
std::vector<std::uint8_t> ArchivedName(const std::string& bytes);
std::vector<std::uint8_t> FileBytes(std::uint32_t count, const std::vector<RecordBytes>& records);

// Writes an ini file of recording profiles (the sections given as text).
void WriteRecordProfileIni(const std::string& text);

}  // namespace proptest
