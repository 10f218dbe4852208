// Names and formats of snapshot files: 01.bmp to 09.bmp, then 10.bmp, 11.bmp and on (the same
// with .jpg), the first free one in the working folder; and the image encoders the program can
// write a snapshot with.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>

namespace snapshot {

inline constexpr int kPictureFormatBmp = 0;
inline constexpr int kPictureFormatJpg = 1;
// The highest number a snapshot name takes.
inline constexpr int kLastNumber = 99999;

// "01.bmp" for 1 and "bmp", "10.jpg" for 10 and "jpg".
std::string Name(int number, const char* extension);
// The first name of the series that names no file (nor anything else) in `folder`; none when
// every number up to kLastNumber is taken.
std::optional<std::string> FirstFreeName(const std::filesystem::path& folder, const char* extension);

}  // namespace snapshot

// The image format name of the encoder for `mimeType` (such as "image/jpeg"), exactly that MIME
// type; false when the program has no such encoder.
bool GetEncoderClsid(const char* mimeType, QByteArray* format);
