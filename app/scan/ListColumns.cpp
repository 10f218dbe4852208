/*
 * Adds a report-list column whose width is the requested one or the measured heading or widest
 * text plus a margin, whichever is greater.
 */
#include "app/scan/ListColumns.h"

#include <algorithm>

namespace {

// Room beside a column's text, in pixels.
constexpr int kColumnTextMargin = 14;

}  // namespace

int InsertFittedColumn(CListCtrl& list, int column, const char* heading, int width, const char* widest)
{
    const int fits = std::max(list.GetStringWidth(heading), list.GetStringWidth(widest));
    return list.InsertColumn(column, heading, LVCFMT_LEFT, std::max(width, fits + kColumnTextMargin));
}
