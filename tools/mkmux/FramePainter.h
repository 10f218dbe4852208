// The picture of a TV service: its name large on a background of the service's colour, a
// ball that circles once every few seconds, a clock-like progress bar and the frame number.
// Every motion is periodic in the loop, so the last frame leads smoothly into the first.
// Needs a QGuiApplication (fonts); may run on any thread.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace muxgen {

inline constexpr int kPictureWidth = 720;
inline constexpr int kPictureHeight = 576;

class FramePainter {
public:
    FramePainter(const QString& serviceName, std::uint32_t rgb, int framesPerLoop);

    // Frame `index` (0 .. framesPerLoop - 1), in QImage::Format_RGB32.
    const QImage& Paint(int index);

private:
    QImage background_;
    QImage frame_;
    QString name_;
    int frames_;
    int turns_;
};

}  // namespace muxgen
