// The patch file's reader, shared by the files that read its parts (patch.cpp: the settings,
// instances, connections, values, recordings and voice; patch_actions.cpp: the timeline).
#pragma once

#include "host/patchfile/edit.h"
#include "host/patchfile/patch.h"

#include "host/core/text_rules.h"
#include "host/patchfile/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace wvhost::detail {
namespace fs = std::filesystem;
// Keeps the file's order of instances and pins, which the summary and the messages follow.
using json = nlohmann::ordered_json;

// Most channels a WAV file can hold.
inline constexpr std::size_t MAX_RECORDED = 1024;
inline constexpr std::int32_t MAX_PANEL_SIDE = 4096;
// Instance names and labels become parts of file names ("panel-<instance>-<label>.png"): with both
// at their longest the name still fits the 255 bytes a file name may have.
inline constexpr std::size_t MAX_NAME_LENGTH = 100;

// A JSON pointer step: "~" and "/" in a key are written "~0" and "~1".
inline std::string Step(const std::string& parent, std::string_view key) {
  std::string out = parent + "/";
  for (const char ch : key) {
    if (ch == '~') {
      out += "~0";
    } else if (ch == '/') {
      out += "~1";
    } else {
      out += ch;
    }
  }
  return out;
}
inline std::string Step(const std::string& parent, std::size_t index) {
  return parent + "/" + std::to_string(index);
}

// One rule for whole numbers however they are written: 44100, 44100.0 and 4.41e4 are the same
// whole number; 0.5 is none, and neither is a number beyond the 64-bit range.
inline std::optional<std::int64_t> WholeNumber(const json& v) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? std::optional<std::int64_t>(u)
                                                      : std::nullopt;
  }
  if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 0x1p63) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

inline std::string NumberText(const json& v) {
  if (const std::optional<std::int64_t> whole = WholeNumber(v)) {
    return std::to_string(*whole);
  }
  if (v.is_number_unsigned()) {
    return std::to_string(v.get<std::uint64_t>());
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<double>());
  return std::string(buffer, r.ptr);
}

inline bool IsNameCharacter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

class Loader {
public:
  Loader(std::string file, const DeliverableFinder& finder, fs::path base)
      : m_file(std::move(file)), m_finder(finder), m_base(std::move(base)) {}

  LoadedPatch Load(const std::string& text);

private:
  [[noreturn]] void Fail(const std::string& place, const std::string& what) const {
    throw PatchError(m_file + ": " + (place.empty() ? std::string("/") : place) + ": " + what);
  }

  // Keys outside `allowed` are typing errors, except those that begin with "_" (comments).
  void Keys(const json& object, const std::string& place,
            std::initializer_list<const char*> allowed) const {
    for (const auto& [key, value] : object.items()) {
      if (!key.empty() && key.front() == '_') {
        continue;
      }
      // clang 14 cannot capture a structured binding in a lambda; a reference to it, it can.
      const std::string& name = key;
      if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; })) {
        Fail(Step(place, key), "unknown key " + Quote(key) + "; keys here: " +
                                   Join(std::vector<std::string>(allowed.begin(), allowed.end())));
      }
    }
  }

  const json& Object(const json& v, const std::string& place, const char* what) const {
    if (!v.is_object()) {
      Fail(place, std::string(what) + " is a JSON object, not " + v.type_name());
    }
    return v;
  }
  const json& Array(const json& v, const std::string& place, const char* what) const {
    if (!v.is_array()) {
      Fail(place, std::string(what) + " is a JSON array, not " + v.type_name());
    }
    return v;
  }
  std::string String(const json& v, const std::string& place, const char* what) const {
    if (!v.is_string()) {
      Fail(place, std::string(what) + " is a text, not " + v.type_name());
    }
    return v.get<std::string>();
  }
  double Number(const json& v, const std::string& place, const char* what) const {
    if (!v.is_number()) {
      Fail(place, std::string(what) + " is a number, not " + v.type_name());
    }
    return v.get<double>();
  }
  std::int64_t Integer(const json& v, const std::string& place, const char* what) const {
    if (!v.is_number()) {
      Fail(place, std::string(what) + " is a whole number, not " + v.type_name());
    }
    const std::optional<std::int64_t> whole = WholeNumber(v);
    if (!whole) {
      Fail(place, std::string(what) + " is a whole number, not " + NumberText(v));
    }
    return *whole;
  }
  // Runs one of the edit readers and reports its fault at `place` (and below it).
  template <typename Read>
  auto Edit(const std::string& place, const Read& read) const -> decltype(read()) {
    try {
      return read();
    } catch (const EditError& e) {
      Fail(place + e.Place(), e.what());
    }
  }

  WVInstance& FindInstance(const std::string& name, const std::string& place) const {
    return Edit(place, [&]() -> WVInstance& { return EditInstance(*m_patch, name); });
  }
  const WVPinInfo& FindPin(const WVInstance& instance, const std::string& pin,
                           const std::string& place) const {
    return Edit(place, [&]() -> const WVPinInfo& { return EditPin(instance, pin); });
  }
  std::pair<WVInstance*, const WVPinInfo*> Endpoint(const std::string& text,
                                                    const std::string& place) const {
    return Edit(place, [&] { return EditEndpoint(*m_patch, text); });
  }
  void CheckSettable(const WVInstance& instance, const WVPinInfo& pin,
                     const std::string& place) const {
    Edit(place, [&] { wvhost::CheckSettable(*m_patch, instance, pin); });
  }
  std::string ValueText(const WVInstance& instance, const WVPinInfo& pin, const json& v,
                        const std::string& place) const {
    return Edit(place, [&] { return PinValueText(*m_patch, instance, pin, v); });
  }

  json Parse(const std::string& text) const;
  std::pair<double, std::int32_t> LoadTiming(const json& root);
  void LoadInstances(const json& root);
  void LoadConnections(const json& root);
  void LoadValues(const json& root);
  void LoadRecord(const json& root);
  void LoadVoice(const json& root);
  void LoadTimeline(const json& root);
  void LoadAction(const json& action, const std::string& place);
  void LoadSnapshotAction(const json& action, const std::string& place, const PatchAction& base);
  std::size_t RecordPin(const std::string& text, const std::string& place);

  std::string m_file;
  const DeliverableFinder& m_finder;
  fs::path m_base;
  LoadedPatch m_loaded;
  WVEngine* m_patch = nullptr;
  std::set<std::string> m_recorded;
  std::map<std::string, std::size_t> m_numbers; // recording number of each pin recorded
  std::set<std::string> m_snapshot_files;
};

} // namespace wvhost::detail
