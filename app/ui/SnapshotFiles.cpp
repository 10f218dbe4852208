// Snapshot names and image encoders.
#include "app/ui/SnapshotFiles.h"

#include <QImageWriter>

#include <cstdio>

namespace snapshot {

std::string Name(int number, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "%02d.%s", number, extension);
    return name;
}

// Counts up from 1 and returns the first gap: with 01.bmp and 03.bmp present, the result is
// 02.bmp. The name is only looked up; no file is created to hold it.
std::optional<std::string> FirstFreeName(const std::filesystem::path& folder, const char* extension)
{
    for (int n = 1; n <= kLastNumber; ++n) {
        std::string name = Name(n, extension);
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still counts as taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec)))
            return name;
    }
    return std::nullopt;
}

}  // namespace snapshot

bool GetEncoderClsid(const char* mimeType, QByteArray* format)
{
    if (!mimeType || !format)
        return false;
    // Qt may list several format names for one MIME type; the first is used. On failure `*format`
    // stays unchanged.
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(QByteArray(mimeType));
    if (formats.isEmpty())
        return false;
    *format = formats.front();
    return true;
}
