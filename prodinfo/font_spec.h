// Fonts named as "POINTS.Face" ("10.Helvetica") in resource templates.
#ifndef KVLPROD_FONT_SPEC_H
#define KVLPROD_FONT_SPEC_H

#include <QFont>

#include <string>

// The Qt font for `spec`: "System Proportional" is the desktop's general
// font, "System Monospaced" its fixed font, "Helvetica" a sans-serif face;
// any other face is asked for by name. An empty or malformed spec (no
// "POINTS." prefix, points outside 1..200) gives `fallback`.
QFont FontFromSpec(const std::string& spec, const QFont& fallback);

#endif  // KVLPROD_FONT_SPEC_H
