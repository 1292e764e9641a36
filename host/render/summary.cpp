/*
 * Presents a finished RunReport either as aligned text or as one JSON object. PrintReport lets
 * PrintLines compose the whole text in memory and escapes it line by line on its way out, while
 * PrintReportJson builds an ordered object, whose keys keep the order they are assigned in, and
 * dumps it in one go. Both take the wording of a signal's changes from ChangesText, so the two
 * forms agree on it. The report is only read, and nothing is kept between calls.
 */
#include "host/render/summary.h"
#include "host/core/text_rules.h"
#include "host/patchfile/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

namespace wvhost {
namespace {
using json = nlohmann::ordered_json;

// Widths are in bytes, as FirstWidth measures them. Text already wide enough passes uncut, which
// also keeps the unsigned subtraction from wrapping around.
std::string Pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Takes any range of pairs whose first member is a string, so signal rows, editor texts and files
// share it; no rows give 0.
template <typename Rows> std::size_t FirstWidth(const Rows& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) {
    width = std::max(width, row.first.size());
  }
  return width;
}

// These words are values in the JSON output, so programs reading it depend on them. Number leaves
// the switch by break and shares the final return.
const char* UnitName(SignalUnit unit) {
  switch (unit) {
  case SignalUnit::Volts:
    return "V";
  case SignalUnit::Choice:
    return "choice";
  case SignalUnit::Whole:
    return "whole";
  case SignalUnit::Number:
    break;
  }
  return "number";
}

// A number for JSON: non-finite values have no JSON number and are written as null.
json Number(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

// Starting from an explicit object makes an empty list read {} rather than null. If a name comes
// twice, the later text replaces the earlier one.
json TextsJson(const PinTexts& texts) {
  json object = json::object();
  for (const auto& [name, text] : texts) {
    object[name] = text;
  }
  return object;
}

// Writes the report unescaped, so its output has to go through PrintReport before it reaches a
// terminal. Sections with nothing to show are left out, except that a run without files says so.
void PrintLines(const RunReport& r, std::ostream& out) {
  out << r.patch << ": " << Fixed(r.duration, 3) << " s at " << Fixed(r.sample_rate, 0)
      << " Hz, block " << r.block_size << ", rendered in " << Fixed(r.render_seconds, 2) << " s\n";
  if (!r.signals.empty()) {
    // The rows are gathered before any is written, because the column widths are known only once
    // the longest name and range have been seen.
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t range_width = 0;
    std::vector<std::string> changes;
    for (const SignalReport& report : r.signals) {
      const RecordedSignal& s = report.signal;
      const SignalStats& stats = report.stats;
      const auto frames = static_cast<std::size_t>(report.frames);
      // When every frame was NaN or infinite, min and max were taken from no sample, so a range
      // made of them would be invented.
      const std::string range = stats.FiniteFrames(frames) == 0
                                    ? "no finite value"
                                    : PlotRangeText(s, stats.min, stats.max);
      range_width = std::max(range_width, range.size());
      rows.push_back({s.name, range});
      changes.push_back(ChangesText(stats, frames));
    }
    out << "signals (in the patch's units: volts for sample pins, names for choices)\n";
    const std::size_t width = FirstWidth(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      out << "  " << Pad(rows[i].first, width) << "  " << Pad(rows[i].second, range_width) << "  "
          << changes[i] << "\n";
    }
  }
  if (!r.texts.empty()) {
    out << "editors\n";
    const std::size_t width = FirstWidth(r.texts);
    for (const auto& [name, text] : r.texts) {
      // An empty text is spelled out, so that it cannot be mistaken for a line cut short.
      out << "  " << Pad(name, width) << "  " << (text.empty() ? "(empty)" : text) << "\n";
    }
  }
  if (!r.snapshots.empty()) {
    out << "snapshots\n";
    for (const SnapshotReport& s : r.snapshots) {
      out << "  " << s.file << "  " << s.instance << " at " << Fixed(s.time, 3) << " s\n";
      // Each snapshot aligns its own names; a long name in one does not widen the others.
      const std::size_t width = FirstWidth(s.texts);
      for (const auto& [name, text] : s.texts) {
        out << "    " << Pad(name, width) << "  " << (text.empty() ? "(empty)" : text) << "\n";
      }
    }
  }
  if (!r.files.empty()) {
    out << "files in " << r.folder.string() << "\n";
    const std::size_t width = FirstWidth(r.files);
    for (const auto& [name, what] : r.files) {
      out << "  " << Pad(name, width) << "  " << what << "\n";
    }
  } else {
    out << "nothing recorded, no panels: no files written\n";
  }
  if (!r.warnings.empty()) {
    out << "warnings\n";
    for (const std::string& w : r.warnings) {
      out << "  " << w << "\n";
    }
  }
}

} // namespace

// The names and texts of the report come from the patch and the deliverables: each line reaches
// the terminal with its control characters and direction marks escaped.
void PrintReport(const RunReport& r, std::ostream& out) {
  // The text is split at its newlines before Printable sees it, so the line layout of PrintLines
  // stays intact while everything within a line is escaped.
  std::ostringstream text;
  PrintLines(r, text);
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    out << Printable(line) << "\n";
  }
}

void PrintReportJson(const RunReport& r, std::ostream& out) {
  json j;
  j["patch"] = r.patch;
  j["duration"] = r.duration;
  j["sample_rate"] = r.sample_rate;
  j["block_size"] = r.block_size;
  j["render_seconds"] = r.render_seconds;
  // Set to an array before the loop, so that a run without signals writes [] and readers find the
  // key either way. The snapshots and files below do the same.
  j["signals"] = json::array();
  for (const SignalReport& report : r.signals) {
    const RecordedSignal& s = report.signal;
    const SignalStats& stats = report.stats;
    json signal;
    signal["name"] = s.name;
    signal["unit"] = UnitName(s.unit);
    // Volts as the float nearest them, as the texts show them: 1, not 1.0000000149.
    signal["min"] = Number(static_cast<float>(s.Display(stats.min)));
    signal["max"] = Number(static_cast<float>(s.Display(stats.max)));
    // RangeEndTexts is asked only about a range that real samples made. Without a finite frame the
    // two ends are turned into text one by one, and nan_frames and infinite_frames tell the reader
    // why they mean nothing.
    const bool finite = stats.FiniteFrames(static_cast<std::size_t>(report.frames)) > 0;
    const auto [min_text, max_text] = finite ? RangeEndTexts(s, stats.min, stats.max)
                                             : std::pair{s.Text(stats.min), s.Text(stats.max)};
    signal["min_text"] = min_text;
    signal["max_text"] = max_text;
    // Changes count single frames, steps and ramps count runs of them: 5 changing frames in a row
    // and later a lone one give 6 changes, 1 ramp and 1 step, since a run of more than 2 is a
    // ramp.
    signal["changes"] = stats.changes;
    signal["steps"] = stats.steps;
    signal["ramps"] = stats.ramps;
    signal["nan_frames"] = stats.nan_frames;
    signal["infinite_frames"] = stats.infinite_frames;
    signal["changes_text"] = ChangesText(stats, static_cast<std::size_t>(report.frames));
    if (s.unit == SignalUnit::Choice) {
      // Keyed by name with the number as value, the reverse of the pairs in s.choices, so a
      // program can relate min and max to the names. Signals of other units have no such key.
      json choices = json::object();
      for (const auto& [value, name] : s.choices) {
        choices[name] = value;
      }
      signal["choices"] = choices;
    }
    j["signals"].push_back(signal);
  }
  j["texts"] = TextsJson(r.texts);
  j["pins"] = TextsJson(r.pins);
  j["snapshots"] = json::array();
  for (const SnapshotReport& s : r.snapshots) {
    // The JSON library reads a braced list as an object when each element is a pair starting with
    // a string, so this appends one object with named fields, not an array of arrays.
    j["snapshots"].push_back({{"time", s.time},
                              {"instance", s.instance},
                              {"label", s.label},
                              {"file", s.file},
                              {"texts", TextsJson(s.texts)},
                              {"pins", TextsJson(s.pins)}});
  }
  j["folder"] = r.folder.string();
  j["files"] = json::array();
  for (const auto& [name, what] : r.files) {
    j["files"].push_back({{"name", name}, {"what", what}});
  }
  j["warnings"] = r.warnings;
  // Texts that are no UTF-8 have no JSON string: their bytes read as U+FFFD.
  out << j.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

} // namespace wvhost
