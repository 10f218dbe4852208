// The recording file writer's split size and size notification, handed to it through
// ICapture as the main program does: a recording goes on in its next file at the split size,
// the time-shift buffer tells its window when it reaches its size, and each recording or
// time shift is given them anew.
#include "tests/capture/CaptureBoards.h"
#include "tests/capture/CaptureTestKit.h"

#include "common/Messages.h"

#include "platform/ui/Window.h"

#include <gtest/gtest.h>

using namespace capture_test;

namespace {

constexpr UINT kSwitchMessage = WM_APP + 1;
constexpr UINT kAllPostedMarker = WM_APP + 2;

// A window that logs the messages the file writer posts to it.
class MessageLog final : public CWnd {
public:
    MessageLog()
    {
        for (UINT m : {kSwitchMessage, WM_TV_TIMESHIFT_SIZE})
            MapMessage(m, [this, m](WPARAM w, LPARAM) {
                received.push_back({m, w});
                return LRESULT(0);
            });
        MapMessage(kAllPostedMarker, [this](WPARAM, LPARAM) {
            markerSeen = true;
            return LRESULT(0);
        });
        EXPECT_TRUE(CreateEx(0, nullptr, "Pravix", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr, 0));
    }
    ~MessageLog() override
    {
        if (m_hWnd)
            DestroyWindow();
    }
    // The writer posts from the streaming thread: once the graph has stopped, a marker posted
    // now arrives after everything it posted.
    bool HandleEverythingPosted()
    {
        markerSeen = false;
        return PostMessage(kAllPostedMarker) && WaitUntil([this] { return markerSeen; });
    }
    struct Entry {
        UINT message;
        WPARAM wParam;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> received;
    bool markerSeen = false;
};

std::uintmax_t SizeOf(const fs::path& file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

}  // namespace

// A preview running on the case's board, and a window for the writer's messages.
class WriterLimits : public ::testing::TestWithParam<Board> {
protected:
    // The split size of the recordings and the size of the time-shift buffer.
    static constexpr LONGLONG kLimitBytes = 400000;

    ComThread com;
    OnBoard b{GetParam()};
    MessageLog window;
};

TEST_P(WriterLimits, ARecordingGoesOnInTheNextFileAtTheSplitSize)
{
    ASSERT_EQ(b.startResult, S_OK);
    Cl25Profile(b.capture);
    const auto dir = pravix::testing::TempDir("split");
    ComBstr encoder("HT MPEG Video Encoder");
    ASSERT_EQ(b.capture->SetAutoFileSwitch(kLimitBytes, window.GetSafeHwnd(), kSwitchMessage), S_OK);
    ASSERT_EQ(b.capture->StartCapture(nullptr, encoder.Get(), nullptr, ComBstr((dir / "01.mpg").string()).Get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    ASSERT_TRUE(WaitForFileSize(dir / "01_1.mpg", 100000));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    EXPECT_LE(SizeOf(dir / "01.mpg"), std::uintmax_t(kLimitBytes));
    EXPECT_GT(SizeOf(dir / "01.mpg"), std::uintmax_t(kLimitBytes) / 2);
    ASSERT_TRUE(window.HandleEverythingPosted());
    ASSERT_FALSE(window.received.empty());
    EXPECT_EQ(window.received.front(), (MessageLog::Entry{kSwitchMessage, 1})) << "the second file";

    // The split size is given for each recording: the next one, given none, stays in its file.
    window.received.clear();
    ASSERT_EQ(b.capture->StartCapture(nullptr, encoder.Get(), nullptr, ComBstr((dir / "02.mpg").string()).Get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    ASSERT_TRUE(WaitForFileSize(dir / "02.mpg", kLimitBytes + 200000));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    EXPECT_FALSE(fs::exists(dir / "02_1.mpg"));
    ASSERT_TRUE(window.HandleEverythingPosted());
    EXPECT_TRUE(window.received.empty());
}

TEST_P(WriterLimits, TheTimeShiftBufferTellsItsWindowWhenItReachesItsSize)
{
    ASSERT_EQ(b.startResult, S_OK);
    b.capture->PutVideoEncoderConfig(Profile(2, 3, 4000000));
    const auto file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    ASSERT_EQ(b.capture->SetSizeNotify(window.GetSafeHwnd(), WM_TV_TIMESHIFT_SIZE, kLimitBytes), S_OK);
    ASSERT_TRUE(SUCCEEDED(b.capture->StartTimeShift(ComBstr(file.string()).Get())));
    ASSERT_TRUE(WaitUntil([&] { return !window.received.empty(); }, 30000));
    EXPECT_EQ(window.received.front(), (MessageLog::Entry{WM_TV_TIMESHIFT_SIZE, 0})) << "the buffer's first file";
    EXPECT_GE(SizeOf(file), std::uintmax_t(kLimitBytes) / 2);
    EXPECT_TRUE(SUCCEEDED(b.capture->StopTimeShift()));

    // The next time shift, given no size, tells nobody.
    window.received.clear();
    ASSERT_TRUE(SUCCEEDED(b.capture->StartTimeShift(ComBstr(file.string()).Get())));
    ASSERT_TRUE(WaitForFileSize(file, kLimitBytes + 200000));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopTimeShift()));
    ASSERT_TRUE(window.HandleEverythingPosted());
    EXPECT_TRUE(window.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, WriterLimits, ::testing::Values(kDemo, kMiniBox),
                         [](const auto& info) { return std::string(info.param.profile); });
