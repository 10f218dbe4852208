// The video mixing renderer: configuration rules, the current picture as a packed bitmap,
// and the alpha bitmap's parameters.
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/VideoMixingRenderer.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/VideoOutput.h"
#include "platform/ui/Window.h"
#include "tests/harness/Testing.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace pravix::testing::dsf;

// Drives the video mixing renderer as a player would: choose the mode, connect a source, start the
// filters, push a picture and look at the result. Results are read either from the current-image
// call, which gives exact pixels, or by grabbing the widget behind the window, which needs
// polling. The pictures are tiny solid colours in 32-bit RGB, so that one pixel tells which layer
// is on top. Mode and stream count are set before the input connects, because the renderer refuses
// to change them afterwards.
constexpr LONG kWidth = 32;
constexpr LONG kHeight = 16;

// Describes a 32 by 16 picture with four bytes per pixel, which makes 2048 bytes. The sources are
// created with the same buffer size, so the two must change together.
CMediaType Rgb32Type()
{
    VIDEOINFOHEADER info;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
    mt.SetFormat(&info, sizeof(info));
    return mt;
}

ComPtr<IBaseFilter> MakeVmr(bool nine = false)
{
    ComPtr<IBaseFilter> vmr;
    // Both creators have the same signature, so the generation is picked by pointer and the rest
    // of the code stays common.
    const auto create = nine ? &CVideoMixingRenderer::CreateVmr9 : &CVideoMixingRenderer::CreateVmr7;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and the caller gets a null pointer.
    EXPECT_EQ(create(IBaseFilter::kIid, reinterpret_cast<void**>(&vmr)), S_OK);
    return vmr;
}

TEST(Vmr, ModeAndStreamsAreSetBeforeConnectingAndWindowlessHasNoVideoWindow)
{
    auto vmr = MakeVmr();
    auto config = vmr.As<IVMRFilterConfig>();
    ASSERT_TRUE(config);
    EXPECT_TRUE(vmr.As<IVideoWindow>()) << "windowed by default";
    EXPECT_EQ(config->SetNumberOfStreams(0), E_INVALIDARG);
    EXPECT_EQ(config->SetNumberOfStreams(2), S_OK);
    EXPECT_EQ(config->SetRenderingMode(VMRMode_Windowless), S_OK);
    EXPECT_EQ(config->SetRenderingPrefs(0), S_OK);
    // The set of interfaces depends on the mode: the query that succeeded above must fail once the
    // renderer is windowless, so an interface answer from before the switch says nothing about the
    // state after it.
    EXPECT_FALSE(vmr.As<IVideoWindow>());
    EXPECT_TRUE(vmr.As<IVMRWindowlessControl9>()) << "both generations answer";

    auto mixer = vmr.As<IVMRMixerControl>();
    DWORD prefs = 0;
    ASSERT_EQ(mixer->GetMixingPrefs(&prefs), S_OK);
    EXPECT_TRUE(prefs & MixerPref_BiLinearFiltering);
    // The filtering choice is a group of bits inside the preferences. Clearing the whole group
    // before setting one keeps two filters from being selected at once and leaves the other
    // preferences alone.
    prefs = (prefs & ~MixerPref_FilteringMask) | MixerPref_PointFiltering;
    EXPECT_EQ(mixer->SetMixingPrefs(prefs), S_OK);
    DWORD back = 0;
    mixer->GetMixingPrefs(&back);
    EXPECT_EQ(back, prefs);

    auto windowless = vmr.As<IVMRWindowlessControl>();
    EXPECT_EQ(windowless->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
    EXPECT_EQ(windowless->SetAspectRatioMode(7), E_INVALIDARG);
    DWORD mode = 0;
    // The mode was set through the windowless interface and is read through another one, so both
    // must work on the same state. The rejected value 7 must not have changed it.
    vmr.As<IVMRAspectRatioControl>()->GetAspectRatioMode(&mode);
    EXPECT_EQ(mode, VMR_ARMODE_LETTER_BOX);

    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(Rgb32Type(), kWidth * kHeight * 4, &source);
    ASSERT_EQ(source->Output()->Connect(Pins(vmr, PINDIR_INPUT)[0], nullptr), S_OK);
    // Once an input is connected the mode is fixed, and asking for another one fails instead of
    // tearing down the connection.
    EXPECT_EQ(config->SetRenderingMode(VMRMode_Windowed), VFW_E_WRONG_STATE);
    LONG w = 0, h = 0;
    // The native size comes from the connected type, so it is known before any picture has
    // arrived. The aspect arguments may be null.
    EXPECT_EQ(windowless->GetNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
}

TEST(Vmr, CurrentImageIsAPackedBottomUpBitmapOfThePictureShown)
{
    auto vmr = MakeVmr(true);
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(Rgb32Type(), kWidth * kHeight * 4, &source);
    ASSERT_EQ(source->Output()->Connect(Pins(vmr, PINDIR_INPUT)[0], nullptr), S_OK);
    auto basic = vmr.As<IBasicVideo>();
    LONG size = 0;
    // Before the first picture there is nothing to copy, so even the query for the size fails.
    EXPECT_TRUE(FAILED(basic->GetCurrentImage(&size, nullptr)));

    // Bottom row (first in memory) green, every other row blue.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
    for (LONG row = 0; row < kHeight; ++row)
        for (LONG x = 0; x < kWidth; ++x) {
            std::uint8_t* p = picture.data() + (row * kWidth + x) * 4;
            // Pixels are stored as blue, green, red and an unused byte. Index 1 is therefore green
            // for the bottom row, and index 0 is blue for the others.
            p[row == 0 ? 1 : 0] = 0xFF;
        }
    ASSERT_TRUE(SUCCEEDED(vmr->Pause()));
    ASSERT_TRUE(SUCCEEDED(vmr->Run(0)));  // no clock: shown at once
    ASSERT_TRUE(SUCCEEDED(sourceFilter->Pause()));
    // Times are in units of 100 ns, so the picture lasts 40 ms.
    ASSERT_EQ(source->Push(picture, 0, 400000), S_OK);

    ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    // A bitmap header of 40 bytes and 2048 bytes of pixels make 2088. There is no colour table
    // between them.
    EXPECT_EQ(size, LONG(sizeof(BITMAPINFOHEADER) + kWidth * kHeight * 4));
    std::vector<BYTE> dib(static_cast<std::size_t>(size));
    // The second call of the usual pair: the first one with a null buffer gave the size, this one
    // fills the buffer.
    ASSERT_EQ(basic->GetCurrentImage(&size, dib.data()), S_OK);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof(header));
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, kWidth);
    EXPECT_EQ(header.biHeight, kHeight);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biSizeImage, DWORD(kWidth * kHeight * 4));
    const BYTE* bottom = dib.data() + sizeof(header);
    // One row is 32 * 4 = 128 bytes, with no padding. The two rows differ, so a flipped image
    // would fail the checks that follow.
    const BYTE* above = bottom + kWidth * 4;
    EXPECT_EQ(bottom[1], 0xFF);  // green
    EXPECT_EQ(bottom[0], 0x00);
    EXPECT_EQ(above[0], 0xFF);  // blue
    // A buffer one byte short is refused outright rather than filled in part.
    LONG tooSmall = size - 1;
    EXPECT_EQ(basic->GetCurrentImage(&tooSmall, dib.data()), E_OUTOFMEMORY);

    BYTE* packed = nullptr;
    // This interface allocates the bitmap itself and the caller frees it with CoTaskMemFree. The
    // content must match the other call byte for byte.
    ASSERT_EQ(vmr.As<IVMRWindowlessControl9>()->GetCurrentImage(&packed), S_OK);
    EXPECT_EQ(std::memcmp(packed, dib.data(), dib.size()), 0);
    CoTaskMemFree(packed);
    sourceFilter->Stop();
    vmr->Stop();
}

TEST(Vmr, AlphaBitmapNeedsADeviceContextAndCanBeDisabled)
{
    auto vmr = MakeVmr();
    auto bitmap = vmr.As<IVMRMixerBitmap>();
    ASSERT_TRUE(bitmap);
    VMRALPHABITMAP noDc;
    // The flags ask for a colour key but name no source for the pixels, so the request is invalid.
    noDc.dwFlags = VMRBITMAP_SRCCOLORKEY;
    noDc.fAlpha = 1.0f;
    EXPECT_EQ(bitmap->SetAlphaBitmap(&noDc), E_INVALIDARG);
    VMRALPHABITMAP disable;
    disable.dwFlags = VMRBITMAP_DISABLE;
    EXPECT_EQ(bitmap->SetAlphaBitmap(&disable), S_OK) << "clearing without a bitmap succeeds";
    VMRALPHABITMAP params;
    ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&params), S_OK);
    EXPECT_EQ(params.dwFlags, VMRBITMAP_DISABLE);
    // Updating changes the parameters of a bitmap that is already set. None is set here, so there
    // is nothing to update.
    EXPECT_EQ(bitmap->UpdateAlphaBitmapParameters(&params), E_FAIL);
}

TEST(Vmr, WindowlessPictureAndColourKeyedOverlayReachTheClippingWindow)
{
    // The window the renderer draws into, as the program's video window.
    CWnd window;
    // The window is four times the picture in each direction, so the picture is scaled and the
    // sample points lie well away from its edges.
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Video", WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth * 4, kHeight * 4}, nullptr, 0));
    auto vmr = MakeVmr();
    ASSERT_EQ(vmr.As<IVMRFilterConfig>()->SetRenderingMode(VMRMode_Windowless), S_OK);
    auto windowless = vmr.As<IVMRWindowlessControl>();
    ASSERT_EQ(windowless->SetVideoClippingWindow(window.GetSafeHwnd()), S_OK);
    RECT client{};
    window.GetClientRect(&client);
    // Without letterboxing the picture fills the whole client area, so both sample points fall
    // inside it.
    ASSERT_EQ(windowless->SetAspectRatioMode(VMR_ARMODE_NONE), S_OK);
    // A null source rectangle stands for the whole picture.
    ASSERT_EQ(windowless->SetVideoPosition(nullptr, &client), S_OK);

    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(Rgb32Type(), kWidth * kHeight * 4, &source);
    ASSERT_EQ(source->Output()->Connect(Pins(vmr, PINDIR_INPUT)[0], nullptr), S_OK);
    std::vector<std::uint8_t> blue(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
    for (std::size_t i = 0; i < blue.size(); i += 4)
        blue[i] = 0xFF;
    ASSERT_TRUE(SUCCEEDED(vmr->Pause()));
    ASSERT_TRUE(SUCCEEDED(vmr->Run(0)));
    ASSERT_TRUE(SUCCEEDED(sourceFilter->Pause()));
    ASSERT_EQ(source->Push(blue, 0, 400000), S_OK);

    // An on-screen display: the left half red, the right half white, which is the colour key.
    QImage osd(kWidth, kHeight, QImage::Format_RGB32);
    osd.fill(Qt::white);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
            osd.setPixel(x, y, qRgb(255, 0, 0));
    HDC dc = platform::ui::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = platform::ui::BitmapFromImage(osd);
    // The renderer is handed a device context, not a bitmap, so the bitmap has to be selected into
    // it before SetAlphaBitmap.
    platform::ui::SelectObject(dc, bitmap);
    VMRALPHABITMAP alpha;
    alpha.dwFlags = VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY;
    alpha.hdc = dc;
    alpha.rSrc = RECT{0, 0, kWidth, kHeight};
    // The destination is given as fractions of the output, so this covers all of it whatever the
    // window's size.
    alpha.rDest = NORMALIZEDRECT{0.0f, 0.0f, 1.0f, 1.0f};
    alpha.fAlpha = 1.0f;
    alpha.clrSrcKey = RGB(255, 255, 255);
    ASSERT_EQ(vmr.As<IVMRMixerBitmap>()->SetAlphaBitmap(&alpha), S_OK);

    QImage shot;
    // The window may be repainted after the call returns, so it is grabbed repeatedly until both
    // halves look right. The last grab stays in `shot` for the closer checks below.
    const bool drawn = pravix::testing::WaitUntil([&] {
        shot = window.GetWidget()->grab().toImage();
        return QColor(shot.pixel(client.right * 3 / 4, client.bottom / 2)).blue() > 200 &&
               QColor(shot.pixel(client.right / 4, client.bottom / 2)).red() > 200;
    });
    EXPECT_TRUE(drawn) << "the picture shows through the key colour and the red half covers it";
    const QColor left(shot.pixel(client.right / 4, client.bottom / 2));
    const QColor right(shot.pixel(client.right * 3 / 4, client.bottom / 2));
    EXPECT_GT(left.red(), 200);
    // Little blue on the left shows that the bitmap is opaque there. The wait alone would also
    // accept a mixture of red and blue.
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);

    // Disabled, the picture is whole again.
    VMRALPHABITMAP disable;
    disable.dwFlags = VMRBITMAP_DISABLE;
    ASSERT_EQ(vmr.As<IVMRMixerBitmap>()->SetAlphaBitmap(&disable), S_OK);
    EXPECT_TRUE(pravix::testing::WaitUntil([&] {
        shot = window.GetWidget()->grab().toImage();
        return QColor(shot.pixel(client.right / 4, client.bottom / 2)).blue() > 200;
    }));

    // A window the renderer leaves keeps neither its picture nor the bitmap.
    ASSERT_EQ(vmr.As<IVMRMixerBitmap>()->SetAlphaBitmap(&alpha), S_OK);
    // The output is looked up by window handle while the renderer still draws into it, and held,
    // so its frame can be checked after the renderer has let go.
    const auto output = platform::ui::VideoOutputForWindow(window.GetSafeHwnd());
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->CurrentFrame().isNull());
    ASSERT_EQ(windowless->SetVideoClippingWindow(nullptr), S_OK);
    EXPECT_TRUE(output->CurrentFrame().isNull());
    EXPECT_TRUE(pravix::testing::WaitUntil([&] {
        shot = window.GetWidget()->grab().toImage();
        const QColor left(shot.pixel(client.right / 4, client.bottom / 2));
        const QColor right(shot.pixel(client.right * 3 / 4, client.bottom / 2));
        // The left half would stay red if the bitmap remained, and the right half blue if the
        // picture did. Each side thus tests for one leftover.
        return left.red() < 60 && right.blue() < 60;
    })) << "neither the red bitmap nor the blue picture stays";
    sourceFilter->Stop();
    vmr->Stop();
    platform::ui::DeleteDC(dc);
    platform::ui::DeleteObject(bitmap);
}

// The on-screen display as the program's three callers hand it over: the DVB graph to a
// windowless renderer, the media-file player and the capture server to a windowed one in
// mixing mode. Over a blue picture goes a bitmap whose left half is red and right half
// white; what the window shows is judged pixel by pixel.
TEST(Vmr, TheAlphaBitmapsColourKeyLetsThePictureThroughAndItsAlphaBlends)
{
    const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kWhite(255, 255, 255);
    struct Case {
        const char* what;
        DWORD flags;
        COLORREF key;
        float alpha;
        QColor left;   // where the bitmap is red
        QColor right;  // where it is white
    };
    // Where the bitmap is drawn, the result is bitmap * alpha + picture * (1 - alpha). Red at 0.25
    // over blue gives 255 * 0.25 = 64 for red and 255 * 0.75 = 191 for blue. Where the bitmap has
    // the key colour the picture shows unchanged, whatever the alpha.
    const Case cases[] = {
        {"white is the key", VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY, RGB(255, 255, 255), 1.0f, kRed, kBlue},
        {"half alpha blends with the picture", VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY, RGB(255, 255, 255), 0.5f,
         QColor(128, 0, 128), kBlue},
        {"a quarter alpha", VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY, RGB(255, 255, 255), 0.25f, QColor(64, 0, 191), kBlue},
        {"no key flag: white covers the picture", VMRBITMAP_HDC, RGB(255, 255, 255), 1.0f, kRed, kWhite},
        {"red is the key", VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY, RGB(255, 0, 0), 1.0f, kBlue, kWhite},
        {"nothing is drawn at alpha 0", VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY, RGB(255, 255, 255), 0.0f, kBlue, kBlue},
    };
    auto near = [](const QColor& a, const QColor& b) {
        // A few steps of tolerance per channel absorb rounding in blending and scaling, while the
        // expected colours lie much further apart than that.
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
    };

    QImage osd(kWidth, kHeight, QImage::Format_RGB32);
    osd.fill(Qt::white);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
            osd.setPixel(x, y, qRgb(255, 0, 0));
    // One device context serves both modes and all cases, so it is deleted only after the last
    // renderer has stopped.
    HDC dc = platform::ui::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = platform::ui::BitmapFromImage(osd);
    platform::ui::SelectObject(dc, bitmap);

    // Each pass builds its own window, renderer and source, because the mode cannot be changed
    // once the input is connected.
    for (const bool windowless : {true, false}) {
        SCOPED_TRACE(windowless ? "windowless" : "windowed, mixing mode");
        CWnd window;
        ASSERT_TRUE(window.CreateEx(0, nullptr, "Video", WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth * 4, kHeight * 4}, nullptr, 0));
        RECT client{};
        window.GetClientRect(&client);
        auto vmr = MakeVmr();
        if (windowless) {
            ASSERT_EQ(vmr.As<IVMRFilterConfig>()->SetRenderingMode(VMRMode_Windowless), S_OK);
            auto control = vmr.As<IVMRWindowlessControl>();
            ASSERT_EQ(control->SetVideoClippingWindow(window.GetSafeHwnd()), S_OK);
            ASSERT_EQ(control->SetAspectRatioMode(VMR_ARMODE_NONE), S_OK);
            ASSERT_EQ(control->SetVideoPosition(nullptr, &client), S_OK);
        } else {
            // Setting the stream count, even to one, puts a windowed renderer into mixing mode,
            // which the alpha bitmap needs.
            ASSERT_EQ(vmr.As<IVMRFilterConfig>()->SetNumberOfStreams(1), S_OK);
            auto video = vmr.As<IVideoWindow>();
            // The renderer's own window becomes a child of the test window, so its position is
            // given in the owner's client coordinates and the grab of the owner includes it.
            ASSERT_EQ(video->put_Owner(reinterpret_cast<OAHWND>(window.GetSafeHwnd())), S_OK);
            ASSERT_EQ(video->SetWindowPosition(0, 0, client.right, client.bottom), S_OK);
            ASSERT_EQ(video->put_Visible(OATRUE), S_OK);
        }
        TestSource* source = nullptr;
        auto sourceFilter = TestSource::Create(Rgb32Type(), kWidth * kHeight * 4, &source);
        ASSERT_EQ(source->Output()->Connect(Pins(vmr, PINDIR_INPUT)[0], nullptr), S_OK);
        std::vector<std::uint8_t> blue(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
        for (std::size_t i = 0; i < blue.size(); i += 4)
            blue[i] = 0xFF;
        ASSERT_TRUE(SUCCEEDED(vmr->Pause()));
        ASSERT_TRUE(SUCCEEDED(vmr->Run(0)));
        ASSERT_TRUE(SUCCEEDED(sourceFilter->Pause()));
        ASSERT_EQ(source->Push(blue, 0, 400000), S_OK);
        auto mixer = vmr.As<IVMRMixerBitmap>();

        const QPoint leftPoint(client.right / 4, client.bottom / 2);
        const QPoint rightPoint(client.right * 3 / 4, client.bottom / 2);
        QColor left, right;
        // Waits until both sample points match and leaves the last colours seen in `left` and
        // `right`, so that a timeout can report what was on the screen.
        auto shows = [&](const QColor& wantLeft, const QColor& wantRight) {
            return pravix::testing::WaitUntil([&] {
                const QImage shot = window.GetWidget()->grab().toImage();
                left = shot.pixelColor(leftPoint);
                right = shot.pixelColor(rightPoint);
                return near(left, wantLeft) && near(right, wantRight);
            });
        };
        // Establishes that the bare picture is visible, so a later mismatch can be put down to the
        // bitmap.
        ASSERT_TRUE(shows(kBlue, kBlue)) << "the picture before any bitmap";
        // Each case replaces the bitmap of the one before without disabling it, so a key or alpha
        // left over from an earlier case would show up as a wrong colour.
        for (const Case& c : cases) {
            VMRALPHABITMAP alpha{};
            alpha.dwFlags = c.flags;
            alpha.hdc = dc;
            alpha.rSrc = RECT{0, 0, kWidth, kHeight};
            alpha.rDest = NORMALIZEDRECT{0.0f, 0.0f, 1.0f, 1.0f};
            alpha.fAlpha = c.alpha;
            alpha.clrSrcKey = c.key;
            ASSERT_EQ(mixer->SetAlphaBitmap(&alpha), S_OK) << c.what;
            EXPECT_TRUE(shows(c.left, c.right)) << c.what << ": left " << left.name().toStdString() << ", right "
                                                << right.name().toStdString();
        }

        // New parameters for the bitmap already set: its pixels stay, key and alpha change.
        VMRALPHABITMAP update{};
        update.dwFlags = VMRBITMAP_SRCCOLORKEY;
        update.rDest = NORMALIZEDRECT{0.0f, 0.0f, 1.0f, 1.0f};
        update.fAlpha = 0.5f;
        update.clrSrcKey = RGB(255, 255, 255);
        ASSERT_EQ(mixer->UpdateAlphaBitmapParameters(&update), S_OK);
        EXPECT_TRUE(shows(QColor(128, 0, 128), kBlue)) << "updated: left " << left.name().toStdString() << ", right "
                                                         << right.name().toStdString();
        VMRALPHABITMAP disable{};
        disable.dwFlags = VMRBITMAP_DISABLE;
        ASSERT_EQ(mixer->SetAlphaBitmap(&disable), S_OK);
        EXPECT_TRUE(shows(kBlue, kBlue)) << "cleared";
        sourceFilter->Stop();
        vmr->Stop();
    }
    platform::ui::DeleteDC(dc);
    platform::ui::DeleteObject(bitmap);
}

// A picture whose type flags its shape (pixels that are not square) is letterboxed in that
// shape, and the renderer reports it as the native aspect.
TEST(Vmr, ALetterboxedPictureTakesTheShapeItsTypeFlags)
{
    // Equal sides make the expected height easy to derive. A 2:1 picture 128 wide covers 64 rows,
    // with bars of 32 rows above and below; a 4:3 picture covers 96 rows, with bars of 16.
    constexpr LONG kSide = 128;  // a square window
    struct Case {
        const char* what;
        bool flagged;  // VIDEOINFOHEADER2 with 4:3, else VIDEOINFOHEADER: 2:1 like its pixels
        LONG aspectX;
        LONG aspectY;
        int pictureRows;  // rows of the window the picture covers
    };
    for (const Case& c : {Case{"square pixels", false, kWidth, kHeight, kSide / 2}, Case{"4:3 flagged", true, 4, 3, kSide * 3 / 4}}) {
        SCOPED_TRACE(c.what);
        CWnd window;
        ASSERT_TRUE(window.CreateEx(0, nullptr, "Video", WS_POPUP | WS_VISIBLE, RECT{0, 0, kSide, kSide}, nullptr, 0));
        auto vmr = MakeVmr();
        ASSERT_EQ(vmr.As<IVMRFilterConfig>()->SetRenderingMode(VMRMode_Windowless), S_OK);
        auto windowless = vmr.As<IVMRWindowlessControl>();
        ASSERT_EQ(windowless->SetVideoClippingWindow(window.GetSafeHwnd()), S_OK);
        RECT client{};
        window.GetClientRect(&client);
        // The expected rows are computed from kSide, so a window of another size would make the
        // pixel checks meaningless.
        ASSERT_EQ(client.right, kSide);
        ASSERT_EQ(windowless->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
        ASSERT_EQ(windowless->SetVideoPosition(nullptr, &client), S_OK);
        CMediaType type = Rgb32Type();
        if (c.flagged) {
            VIDEOINFOHEADER2 info;
            // The bitmap header is read out of the old format block before the next assignment to
            // `type` replaces that block. The pixels stay 32 by 16; only the stated shape changes.
            info.bmiHeader = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
            info.dwPictAspectRatioX = 4;
            info.dwPictAspectRatioY = 3;
            type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2);
            type.SetFormat(&info, sizeof(info));
        }
        TestSource* source = nullptr;
        auto sourceFilter = TestSource::Create(type, kWidth * kHeight * 4, &source);
        ASSERT_EQ(source->Output()->Connect(Pins(vmr, PINDIR_INPUT)[0], nullptr), S_OK);
        LONG w = 0, h = 0, ax = 0, ay = 0;
        // With VIDEOINFOHEADER the aspect follows from the pixel size, 32 to 16. With the second
        // header it is the flagged 4:3, while the width in pixels remains 32.
        ASSERT_EQ(windowless->GetNativeVideoSize(&w, &h, &ax, &ay), S_OK);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(ax, c.aspectX);
        EXPECT_EQ(ay, c.aspectY);

        std::vector<std::uint8_t> blue(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
        for (std::size_t i = 0; i < blue.size(); i += 4)
            blue[i] = 0xFF;
        ASSERT_TRUE(SUCCEEDED(vmr->Pause()));
        ASSERT_TRUE(SUCCEEDED(vmr->Run(0)));
        ASSERT_TRUE(SUCCEEDED(sourceFilter->Pause()));
        ASSERT_EQ(source->Push(blue, 0, 400000), S_OK);
        // Blue inside the picture's rows, black bars above and below it.
        const int top = (kSide - c.pictureRows) / 2;
        QImage shot;
        EXPECT_TRUE(pravix::testing::WaitUntil([&] {
            shot = window.GetWidget()->grab().toImage();
            return QColor(shot.pixel(kSide / 2, kSide / 2)).blue() > 200;
        }));
        // The probes stay two or three rows away from each edge, so smoothing at the border cannot
        // upset them. For the 4:3 case they are rows 18 and 109 inside the picture, and 13 and 114
        // in the bars.
        EXPECT_GT(QColor(shot.pixel(kSide / 2, top + 2)).blue(), 200);
        EXPECT_LT(QColor(shot.pixel(kSide / 2, top - 3)).blue(), 40);
        EXPECT_GT(QColor(shot.pixel(kSide / 2, top + c.pictureRows - 3)).blue(), 200);
        EXPECT_LT(QColor(shot.pixel(kSide / 2, top + c.pictureRows + 2)).blue(), 40);
        sourceFilter->Stop();
        vmr->Stop();
    }
}

// Two streams (as the media-file player sets them): the second input's picture is mixed
// over the first's in its output rectangle, with its alpha.
TEST(Vmr, ASecondStreamIsMixedOverTheFirstInItsRectangle)
{
    auto vmr = MakeVmr();
    auto config = vmr.As<IVMRFilterConfig>();
    // The count creates the input pins, so it has to be set before they are listed and connected.
    ASSERT_EQ(config->SetNumberOfStreams(2), S_OK);
    std::vector<std::string> names;
    for (auto& pin : Pins(vmr, PINDIR_INPUT))
        names.push_back(PinName(pin));
    ASSERT_EQ(names, (std::vector<std::string>{"VMR Input0", "VMR Input1"}));
    TestSource* first = nullptr;
    TestSource* second = nullptr;
    auto firstFilter = TestSource::Create(Rgb32Type(), kWidth * kHeight * 4, &first);
    auto secondFilter = TestSource::Create(Rgb32Type(), kWidth * kHeight * 4, &second);
    ASSERT_EQ(first->Output()->Connect(PinNamed(vmr, "VMR Input0"), nullptr), S_OK);
    ASSERT_EQ(second->Output()->Connect(PinNamed(vmr, "VMR Input1"), nullptr), S_OK);
    // Lowering the count would remove a connected pin, so it is refused.
    EXPECT_EQ(config->SetNumberOfStreams(1), VFW_E_ALREADY_CONNECTED);
    auto mixer = vmr.As<IVMRMixerControl>();
    const NORMALIZEDRECT corner{0.5f, 0.5f, 1.0f, 1.0f};
    // Streams are numbered from 0 like the pins, so 1 is the second input. With two streams, index
    // 2 below is out of range.
    ASSERT_EQ(mixer->SetOutputRect(1, &corner), S_OK);
    NORMALIZEDRECT back{};
    ASSERT_EQ(mixer->GetOutputRect(1, &back), S_OK);
    EXPECT_EQ(back.left, 0.5f);
    EXPECT_EQ(mixer->SetOutputRect(2, &corner), E_INVALIDARG);

    // Takes the colour in memory order, blue first, and leaves the fourth byte of each pixel at 0.
    auto fill = [](std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
        for (std::size_t i = 0; i < p.size(); i += 4) {
            p[i] = b;
            p[i + 1] = g;
            p[i + 2] = r;
        }
        return p;
    };
    ASSERT_TRUE(SUCCEEDED(vmr->Pause()));
    ASSERT_TRUE(SUCCEEDED(vmr->Run(0)));
    ASSERT_TRUE(SUCCEEDED(firstFilter->Pause()));
    ASSERT_TRUE(SUCCEEDED(secondFilter->Pause()));
    ASSERT_EQ(first->Push(fill(0xFF, 0, 0), 0, 400000), S_OK);
    // Pushed without times, so the sample is not tied to the 40 ms of the first stream's picture.
    ASSERT_EQ(second->Push(fill(0, 0, 0xFF)), S_OK);
    // Reads one pixel of the mixed result, with y counted from the top. The bitmap is stored
    // bottom row first, so y is turned round: for (30, 14) the row is 16 - 1 - 14 = 1 and the
    // pixel index 1 * 32 + 30 = 62.
    auto pixel = [&](int x, int y) {
        LONG bytes = 0;
        EXPECT_EQ(vmr.As<IBasicVideo>()->GetCurrentImage(&bytes, nullptr), S_OK);
        std::vector<std::uint8_t> dib(static_cast<std::size_t>(bytes));
        EXPECT_EQ(vmr.As<IBasicVideo>()->GetCurrentImage(&bytes, dib.data()), S_OK);
        const std::uint8_t* px = dib.data() + sizeof(BITMAPINFOHEADER) + ((kHeight - 1 - y) * kWidth + x) * 4;
        return QColor(px[2], px[1], px[0]);
    };
    // The rectangle starts at (16, 8) in picture pixels, so (30, 14) lies inside it and (2, 2)
    // outside.
    EXPECT_EQ(pixel(kWidth - 2, kHeight - 2), QColor(255, 0, 0)) << "the second stream in the lower right quarter";
    EXPECT_EQ(pixel(2, 2), QColor(0, 0, 255)) << "the first stream elsewhere";
    ASSERT_EQ(mixer->SetAlpha(1, 0.5f), S_OK);
    // No new sample is pushed after the change of alpha, so the renderer has to mix the pictures
    // it already holds again. Half of 255 is 127.5 for each colour, hence the tolerance around
    // 128.
    const QColor half = pixel(kWidth - 2, kHeight - 2);
    EXPECT_NEAR(half.red(), 128, 3);
    EXPECT_NEAR(half.blue(), 128, 3);
    firstFilter->Stop();
    secondFilter->Stop();
    vmr->Stop();
}

}  // namespace
