// The status line's texts for what the server dropped (drop_counts.h), in the
// current resource module's words.
#ifndef VRN_UI_DROP_STATUS_H
#define VRN_UI_DROP_STATUS_H

#include <QString>

#include <vector>

#include "drop_counts.h"

// The counts as one line; "" while nothing was dropped.
QString DropStatusText(const DropCounts& counts);

// The tip under it: one line per file that lost lines ("" when none did).
QString DropStatusTip(const std::vector<LostLines>& lost);

#endif  // VRN_UI_DROP_STATUS_H
