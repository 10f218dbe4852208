// Columns of the report lists of the guide and schedule dialogs.
#pragma once

#include "platform/ui/ListCtrl.h"

// Inserts `column` headed `heading`, `width` pixels wide or wider where the heading or the
// widest fixed text the column shows (`widest`, may be empty) needs more: the window layer's
// font may be wider than the one the widths were chosen for. Returns InsertColumn's result.
int InsertFittedColumn(CListCtrl& list, int column, const char* heading, int width, const char* widest);
