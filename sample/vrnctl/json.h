// Writing JSON text: vrnctl's --json outputs.
#ifndef VRN_SAMPLE_VRNCTL_JSON_H
#define VRN_SAMPLE_VRNCTL_JSON_H

#include <stdint.h>

#include <string>
#include <vector>

// `text` as a JSON string, quotes included. Control characters are escaped;
// a byte that is not part of valid UTF-8 becomes U+FFFD, so the output is
// always valid JSON.
std::string JsonString(const std::string& text);

// Builds one JSON object member by member, in the order of the calls.
class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& text);
  JsonObject& Add(const std::string& key, const char* text) { return Add(key, std::string(text)); }
  JsonObject& Add(const std::string& key, int64_t number);
  JsonObject& Add(const std::string& key, int number) { return Add(key, static_cast<int64_t>(number)); }
  JsonObject& Add(const std::string& key, bool value);
  // `json` must be JSON text already (an object, an array, a number).
  JsonObject& AddRaw(const std::string& key, const std::string& json);
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  void Key(const std::string& key);
  std::string body_;
};

// The elements (JSON texts) as an array.
std::string JsonArray(const std::vector<std::string>& elements);

#endif  // VRN_SAMPLE_VRNCTL_JSON_H
