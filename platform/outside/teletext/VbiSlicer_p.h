// The sliced lines handed from VbiSlicer to ZvbiPages: libzvbi's own records.
#pragma once

#include <libzvbi.h>

#include <vector>

namespace teletext {

struct SlicedLines {
    std::vector<vbi_sliced> lines;
};

}  // namespace teletext
