// Draws a teletext page into an image: 40 columns by 25 rows of equal cells over the whole
// image, level-1 attributes (colours, block mosaics, double height, conceal, backgrounds,
// held mosaics; flashing characters are drawn steady).
#pragma once

#include "platform/outside/teletext/TeletextPageStore.h"

class QImage;

namespace teletext {

// Draws `page` over `image`.
void PaintPage(QImage& image, const StoredPage& page);
// What a page that was not received shows: its number in the header row of an empty page.
void PaintMissingPage(QImage& image, int page);

}  // namespace teletext
