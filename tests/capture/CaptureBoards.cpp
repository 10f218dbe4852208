/*
 * Starts a preview on a simulated board and lets a test watch its filter graph and its pictures. A
 * board record names the profile to install and supplies the strings and sizes handed to ICapture.
 * The order matters: codec set, debug switch and tuning are in place before the capture object is
 * made, and video type and size are set before StartPreview. The graph is fetched once that call
 * returns, the edge queries read it, and the destructor stops the preview.
 */
#include "tests/capture/CaptureBoards.h"

#include "platform/machine/Machine.h"

namespace capture_test {

const Board kDemo{"demo", "713x BDA Analog Capture", "713x BDA Analog Capture", "713xCapDebug", "UYVY", 640, 480,
                  "713x BDA Analog Xbar", "713x BDA Analog Capture[out 3]"};
const Board kUsbBox{"usbbox", "ULi M9205 TV Box", "ULI M9207 ", "713xCapDebug", "UYVY", 720, 480, "TVBOX Crossbar",
                    "ULI M9207[out 0]"};
const Board k7130{"card7130", "713x BDA Analog Capture", "713x BDA Analog Capture", "713xCapDebug", "UYVY", 640, 480,
                  "713x BDA Analog Xbar", "Audio_Cap[out 0]"};
const Board kMiniBox{"minibox", "MiniBox Video Capture", "MiniBox Video Capture", "WisCapDebug", "MPEG2", 720, 480,
                     "MiniBox Crossbar", nullptr};

namespace {

constexpr std::uint32_t kBarsHz = 175250000;

}  // namespace

void PrintTo(const Board& b, std::ostream* os)
{
    *os << b.profile;
}

bool IsWis(const Board& b)
{
    // Among the boards above only the mini box has no audio source, so the null pointer alone
    // tells its graph apart; a new 713x board needs the field filled.
    return b.audioSource == nullptr;
}

void TuneToBars()
{
    auto analog = machine::Machine::Instance().Analog();
    analog->SetStandard(machine::AnalogTvStandard::B);
    analog->SetTuning(machine::AnalogMode::Tv, kBarsHz);
}

_mpegvideoencoder Profile(int mpegType, int frameRateCode, int bitRate)
{
    _mpegvideoencoder e;
    e.mpegtype = mpegType;
    e.width = 640;
    e.height = 480;
    e.frameratecode = frameRateCode;
    e.bitrate = bitRate;
    e.deinterlace = 1;
    e.encodelevel = 6;
    return e;
}

void Cl25Profile(ICapture* c)
{
    c->PutVideoEncoderConfig(Profile(2, 3, 4000000));
    c->PutAudioBitrate(224000);
    c->PutAudioFrequency(44100);
    c->PutAudioChannel(2);
    c->PutMultiplexFormat(2);
}

OnBoard::OnBoard(const Board& board, DWORD codec, bool run) : board_(board)
{
    InstallAndUseProfile(board.profile);
    SetCodecSet(codec);
    SetDebugSwitch(board.debugSwitch);
    TuneToBars();
    capture = NewCapture();
    // Without a capture object startResult keeps E_UNEXPECTED and graph stays empty, so a test has
    // to check before it uses them.
    if (!capture)
        return;
    EXPECT_EQ(capture->SetVideoType(ComBstr(board.videoType).Get()), S_OK);
    EXPECT_EQ(capture->SetVideoSize(board.width, board.height), S_OK);
    startResult = capture->StartPreview(ComBstr(board.device).Get(), windows.Video(), ComBstr(board.audio).Get());
    graph = RegisteredGraph();
    if (std::string(board.profile) != "usbbox")
        capture->SetVideoCurSource(0);
    if (run && SUCCEEDED(startResult)) {
        EXPECT_TRUE(SUCCEEDED(capture->RunPreview()));
        EXPECT_TRUE(FramesFlow()) << board.profile;
    }
}

OnBoard::~OnBoard()
{
    if (capture)
        capture->StopPreview();
}

bool OnBoard::FramesFlow(std::uint64_t more)
{
    // Counted from this call, not from the start: with 120 pictures already shown and the default
    // of 5, it waits for 125.
    const auto before = windows.FramesPresented();
    return WaitUntil([&] { return windows.FramesPresented() >= before + more; });
}

std::string OnBoard::PreviewRenderer()
{
    for (const auto& e : Edges())
        if (e.find("-> Video Mixing Renderer 7[in 0]") != std::string::npos || e.find("Rander[in 0]") != std::string::npos ||
            e.find("-> ViderRender[in 0]") != std::string::npos)
            return e;
    return {};
}

}  // namespace capture_test
