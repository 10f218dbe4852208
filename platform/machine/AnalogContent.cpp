/*
 * Turns an AnalogReading into picture and sound in two steps: PictureSceneOf and SoundSceneOf
 * reduce the reading to a small scene, and the two generators render that scene into pixels or
 * samples. The scene functions keep no state, while the generators carry the cached still, the
 * tone phases and the noise state from call to call. The channel index links both halves, as it
 * sets the number in the caption and the pitch of the tones.
 */
#include "platform/machine/AnalogContent.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace machine {

namespace {

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<QRgb, 8> kBars = {0xFFBFBFBF, 0xFFBFBF00, 0xFF00BFBF, 0xFF00BF00,
                                       0xFFBF00BF, 0xFFBF0000, 0xFF0000BF, 0xFF000000};
constexpr int kGridCells = 12;
constexpr int kMultiburstBands = 6;
constexpr int kCheckerCells = 8;
// The moving bar: its width and its step per picture, in 1/64 of the picture's width.
constexpr int kBarWidthDivisor = 40;
constexpr int kBarStepDivisor = 64;
constexpr double kFirstToneHz = 300.0;
constexpr double kToneStepHz = 100.0;
constexpr double kSecondToneFactor = 1.5;

// Xorshift generator: state is both seed and result, so a stream started from the same seed
// repeats the same noise. The state must not be zero, because zero maps to itself.
std::uint32_t NextRandom(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void DrawBars(QPainter& p, int width, int height)
{
    // Both edges multiply before dividing, so each bar ends where the next begins and the last
    // ends at width. At width 100 the first edges are 0, 12 and 25.
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        const int x0 = static_cast<int>(width * static_cast<int>(i) / static_cast<int>(kBars.size()));
        const int x1 = static_cast<int>(width * static_cast<int>(i + 1) / static_cast<int>(kBars.size()));
        p.fillRect(x0, 0, x1 - x0, height, QColor::fromRgb(kBars[i]));
    }
}

void DrawRamp(QPainter& p, int width, int height)
{
    QLinearGradient grey(0, 0, width, 0);
    grey.setColorAt(0, Qt::black);
    grey.setColorAt(1, Qt::white);
    p.fillRect(0, 0, width, height / 2, grey);
    QLinearGradient hue(0, 0, width, 0);
    // The stops lie 60 degrees apart. The modulo turns the last one, 360, into 0, since fromHsv
    // takes hues up to 359, and the strip ends on the red it began with.
    for (int i = 0; i <= 6; ++i)
        hue.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 230));
    p.fillRect(0, height / 2, width, height - height / 2, hue);
}

void DrawGrid(QPainter& p, int width, int height)
{
    p.fillRect(0, 0, width, height, QColor(40, 40, 40));
    p.setPen(QPen(Qt::white, std::max(1, width / 360)));
    for (int i = 0; i <= kGridCells; ++i) {
        p.drawLine(width * i / kGridCells, 0, width * i / kGridCells, height);
        p.drawLine(0, height * i / kGridCells, width, height * i / kGridCells);
    }
    p.drawEllipse(QPoint(width / 2, height / 2), std::min(width, height) * 2 / 5, std::min(width, height) * 2 / 5);
}

void DrawMultiburst(QPainter& p, int width, int height)
{
    p.fillRect(0, 0, width, height, Qt::black);
    for (int band = 0; band < kMultiburstBands; ++band) {
        const int x0 = width * band / kMultiburstBands;
        const int x1 = width * (band + 1) / kMultiburstBands;
        // The stripes get finer from left to right, with periods of 24, 20, 16, 12, 8 and 4
        // pixels, whatever the picture's width.
        const int period = std::max(2, (kMultiburstBands - band) * 4);
        for (int x = x0; x < x1; ++x)
            if ((x / (period / 2)) % 2 == 0)
                p.fillRect(x, 0, 1, height, QColor(200, 200, 60));
    }
}

void DrawChecker(QPainter& p, int width, int height)
{
    // The extra pixel closes gaps left by rounding down: at width 100 cells start at 0, 12 and 25
    // and are 13 wide. An overlap is covered by the neighbour to the right or below, which is
    // drawn later.
    for (int y = 0; y < kCheckerCells; ++y)
        for (int x = 0; x < kCheckerCells; ++x)
            p.fillRect(width * x / kCheckerCells, height * y / kCheckerCells, width / kCheckerCells + 1,
                       height / kCheckerCells + 1, (x + y) % 2 ? QColor(30, 140, 60) : QColor(190, 60, 170));
}

// The caption box: number and name, or the input's name.
void DrawCaption(QPainter& p, int width, int height, const QString& big, const QString& small)
{
    if (!QGuiApplication::instance())
        return;  // no fonts without the application
    // The box starts at five eighths of the height, where the moving bar in Render stops, so the
    // bar does not cross the text. Change the two together.
    const QRect box(width / 8, height * 5 / 8, width * 3 / 4, height / 4);
    p.fillRect(box, QColor(0, 0, 0, 200));
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(std::max(8, box.height() * 5 / 12));
    font.setBold(true);
    p.setFont(font);
    p.drawText(box.adjusted(0, 0, 0, -box.height() / 2), Qt::AlignCenter, big);
    font.setPixelSize(std::max(6, box.height() / 4));
    font.setBold(false);
    p.setFont(font);
    p.drawText(box.adjusted(0, box.height() / 2, 0, 0), Qt::AlignCenter, small);
}

}  // namespace

PictureScene PictureSceneOf(const AnalogReading& reading)
{
    PictureScene scene;
    switch (reading.videoInput) {
    case AnalogVideoInput::Composite:
        scene.kind = PictureScene::Kind::Composite;
        return scene;
    case AnalogVideoInput::SVideo:
        scene.kind = PictureScene::Kind::SVideo;
        return scene;
    case AnalogVideoInput::Tuner:
        break;
    }
    // The channel can be set without a picture lock, when the demodulator's standard does not fit,
    // so finding a channel is not enough to show it.
    if (reading.mode != AnalogMode::Tv || !reading.pictureLocked || !reading.channel)
        return scene;  // noise
    scene.kind = PictureScene::Kind::Channel;
    scene.pattern = reading.channel->picture;
    scene.title = reading.channel->name;
    scene.number = reading.channelIndex + 1;
    return scene;
}

void PictureGenerator::DrawStill(const PictureScene& scene, int width, int height)
{
    still_ = QImage(width, height, QImage::Format_RGB32);
    QPainter p(&still_);
    switch (scene.kind) {
    case PictureScene::Kind::Channel:
        if (scene.pattern == "ramp")
            DrawRamp(p, width, height);
        else if (scene.pattern == "grid")
            DrawGrid(p, width, height);
        else
            DrawBars(p, width, height);
        DrawCaption(p, width, height, QStringLiteral("CH %1").arg(scene.number), QString::fromStdString(scene.title));
        break;
    case PictureScene::Kind::Composite:
        DrawMultiburst(p, width, height);
        DrawCaption(p, width, height, QStringLiteral("AV IN"), QStringLiteral("Composite"));
        break;
    case PictureScene::Kind::SVideo:
        DrawChecker(p, width, height);
        DrawCaption(p, width, height, QStringLiteral("S-VIDEO"), QStringLiteral("S-Video"));
        break;
    case PictureScene::Kind::Noise:
        still_.fill(Qt::black);
        break;
    }
    p.end();
    stillScene_ = scene;
}

// The result refers to frame_, which the next call overwrites. Sizes below 1 are raised to 1,
// which also keeps the modulo by width valid.
const QImage& PictureGenerator::Render(const PictureScene& scene, int width, int height, std::uint64_t frame)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (scene.kind == PictureScene::Kind::Noise) {
        if (frame_.width() != width || frame_.height() != height || frame_.format() != QImage::Format_RGB32)
            frame_ = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(frame_.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int v = static_cast<int>(NextRandom(noiseState_) >> 24);
                row[x] = qRgb(v, v, v);
            }
        }
        return frame_;
    }
    if (still_.isNull() || !(stillScene_ == scene) || still_.width() != width || still_.height() != height)
        DrawStill(scene, width, height);
    frame_ = still_.copy();
    const int barWidth = std::max(2, width / kBarWidthDivisor);
    const int step = std::max(1, width / kBarStepDivisor);
    // The position depends on the frame number alone, so skipped pictures do not upset it. At
    // width 720 the step is 11 and the bar 18 wide: frame 65 puts it at 715, cut to 5 pixels by
    // the edge, and frame 66 at 6.
    const int x = static_cast<int>((frame * static_cast<std::uint64_t>(step)) % static_cast<std::uint64_t>(width));
    QPainter p(&frame_);
    p.fillRect(x, 0, std::min(barWidth, width - x), height * 5 / 8, Qt::white);
    return frame_;
}

double ChannelToneHz(int channelIndex)
{
    return kFirstToneHz + kToneStepHz * std::max(channelIndex, 0);
}

double ChannelSecondToneHz(int channelIndex)
{
    return ChannelToneHz(channelIndex) * kSecondToneFactor;
}

SoundScene SoundSceneOf(const AnalogReading& reading, AnalogAudioSource source)
{
    SoundScene scene;
    if (source == AnalogAudioSource::Unwired)
        return scene;
    // The line input does not depend on the tuner, so it is settled before the mode is looked at
    // and plays in standby too.
    if (source == AnalogAudioSource::Line) {
        scene.kind = SoundScene::Kind::Tones;
        scene.leftHz = kLineLeftHz;
        scene.rightHz = kLineRightHz;
        return scene;
    }
    if (reading.mode == AnalogMode::Standby)
        return scene;
    // This test must come before soundPlaying is used, because the front end fills that in even
    // when there is no sound.
    if (!reading.soundPresent) {
        scene.kind = SoundScene::Kind::Hiss;
        return scene;
    }
    scene.kind = SoundScene::Kind::Tones;
    if (reading.mode == AnalogMode::FmRadio && reading.station) {
        scene.leftHz = reading.station->toneHz;
        scene.rightHz = reading.soundPlaying == AnalogSound::Stereo ? reading.station->toneHz * kFmStereoRightFactor
                                                                    : reading.station->toneHz;
        return scene;
    }
    const double first = ChannelToneHz(reading.channelIndex);
    const double second = ChannelSecondToneHz(reading.channelIndex);
    // At channel index 2, stereo plays 500 Hz left and 750 Hz right, ChannelB 750 on both sides,
    // and the remaining values 500 on both.
    switch (reading.soundPlaying) {
    case AnalogSound::Stereo:
        scene.leftHz = first;
        scene.rightHz = second;
        break;
    case AnalogSound::ChannelB:
        scene.leftHz = scene.rightHz = second;
        break;
    default:
        scene.leftHz = scene.rightHz = first;
        break;
    }
    return scene;
}

// Writes whole left and right pairs, so an odd last sample in the span is left as it was. The
// phases stand still during hiss and silence.
void SoundGenerator::Fill(std::span<std::int16_t> interleavedStereo, const SoundScene& scene, int sampleRate)
{
    const std::size_t frames = interleavedStereo.size() / 2;
    const double rate = std::max(sampleRate, 1);
    for (std::size_t i = 0; i < frames; ++i) {
        std::int16_t left = 0;
        std::int16_t right = 0;
        if (scene.kind == SoundScene::Kind::Tones) {
            left = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(leftPhase_)));
            right = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(rightPhase_)));
            // Adding to a kept phase leaves the wave unbroken across buffers and changes of pitch.
            // fmod holds it within one turn, so precision does not fade over a long run. At 48000
            // samples a second, 1000 Hz takes 48 steps per turn.
            leftPhase_ = std::fmod(leftPhase_ + 2 * std::numbers::pi * scene.leftHz / rate, 2 * std::numbers::pi);
            rightPhase_ = std::fmod(rightPhase_ + 2 * std::numbers::pi * scene.rightHz / rate, 2 * std::numbers::pi);
        } else if (scene.kind == SoundScene::Kind::Hiss) {
            // The remainder runs from 0 to 600 and becomes -300 to 300. The cast to int must
            // precede the subtraction, which would wrap round in unsigned arithmetic.
            left = static_cast<std::int16_t>(static_cast<int>(NextRandom(noiseState_) % (2 * kHissAmplitude + 1)) - kHissAmplitude);
            right = static_cast<std::int16_t>(static_cast<int>(NextRandom(noiseState_) % (2 * kHissAmplitude + 1)) - kHissAmplitude);
        }
        interleavedStereo[2 * i] = left;
        interleavedStereo[2 * i + 1] = right;
    }
}

}  // namespace machine
