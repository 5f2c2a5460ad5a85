// The [VARNEL FORWARD] section of the profile (forward_settings.h says what
// the keys mean): read at start-up, written when the window changes it.
#ifndef VRN_CORE_FORWARD_FORWARD_PROFILE_H
#define VRN_CORE_FORWARD_FORWARD_PROFILE_H

#include "forward_settings.h"

// Reads the section of the profile at `profilePath` into `texts`: a key that
// is present is taken as it stands (an empty text is present); a missing one
// gets its default, which is written into the profile at once unless it is
// read-only. False, with every key at its default, when the profile cannot
// be opened.
bool LoadForwardTexts(const char* profilePath, ForwardTexts* texts);

// Writes every key of the section. False when the profile cannot be opened,
// is read-only or cannot be written; then it is left as it was.
bool SaveForwardTexts(const char* profilePath, const ForwardTexts& texts);

#endif  // VRN_CORE_FORWARD_FORWARD_PROFILE_H
