#include "forward_profile.h"

#include "profile.h"

namespace {

// Longer than any path a file key can hold.
constexpr size_t VALUE_MAX = 4096;

}  // namespace

bool LoadForwardTexts(const char* profilePath, ForwardTexts* texts) {
  *texts = DefaultForwardTexts();
  Profile* p = ProfileOpen(profilePath);
  if (p == nullptr) return false;
  char value[VALUE_MAX];
  for (const ForwardKey& k : FORWARD_KEYS) {
    if (ProfileQueryString(p, FORWARD_SECTION, k.key, value, sizeof value)) {
      texts->*k.member = value;
    } else if (!ProfileIsReadOnly(p)) {
      ProfileWriteString(p, FORWARD_SECTION, k.key, k.defaultText);
    }
  }
  ProfileClose(p);
  return true;
}

bool SaveForwardTexts(const char* profilePath, const ForwardTexts& texts) {
  Profile* p = ProfileOpen(profilePath);
  if (p == nullptr) return false;
  if (ProfileIsReadOnly(p)) {
    ProfileClose(p);
    return false;
  }
  bool ok = true;
  for (const ForwardKey& k : FORWARD_KEYS) ok = ProfileWriteString(p, FORWARD_SECTION, k.key, (texts.*k.member).c_str()) && ok;
  return ProfileClose(p) && ok;
}
