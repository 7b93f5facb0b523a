#pragma once
// Reads one field of the JSON object morvane-bench prints, for the tests and
// benchmarks that run it: the raw text of a number, true/false, null, a string
// with its quotes, or a whole object or array; `missing` when there is none.
#include <string>

namespace playbench {

inline std::string JsonField(const std::string& json, const std::string& key, const std::string& missing) {
  const std::string tag = "\"" + key + "\": ";
  const size_t at = json.find(tag);
  if (at == std::string::npos) return missing;
  size_t i = at + tag.size();
  const size_t start = i;
  int depth = 0;
  bool inString = false;
  for (; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '"') inString = false;
      if (depth == 0 && !inString) return json.substr(start, i + 1 - start);
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;
      if (--depth == 0) return json.substr(start, i + 1 - start);
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return json.substr(start, i - start);
}

}  // namespace playbench
