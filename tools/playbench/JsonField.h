#pragma once
// Reads one field of the JSON object morvane-bench prints, for the tests and
// benchmarks that run it: the raw text of a number, true/false, null, a string
// with its quotes, or a whole object or array; `missing` when there is none.
#include <string>
#include <vector>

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
      if (c == '\\') {
        ++i;
        continue;
      }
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

// The elements of a JSON array, each as its raw text ("[{...}, {...}]" gives
// two objects); empty for anything else.
inline std::vector<std::string> JsonItems(const std::string& array) {
  std::vector<std::string> items;
  size_t i = array.find_first_not_of(" \t\n");
  if (i == std::string::npos || array[i] != '[') return items;
  int depth = 0;
  bool inString = false;
  size_t start = i + 1;
  for (++i; i < array.size(); ++i) {
    const char c = array[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if ((c == ',' && depth == 0) || c == ']') {
      const size_t b = array.find_first_not_of(" \t\n", start);
      if (b != std::string::npos && b < i) items.push_back(array.substr(b, array.find_last_not_of(" \t\n", i - 1) + 1 - b));
      if (c == ']') break;
      start = i + 1;
    }
  }
  return items;
}

}  // namespace playbench
