/*
 * Gathers timings per sample frame and the rows that describe them, then turns both into text
 * tables and, if asked, CSV lines. Rows and samples sit in function-local static containers and
 * meet only through figure names, which are looked up at printing time, so rows may be added
 * before or after the samples. The tables must therefore be printed last. A figure without samples
 * becomes NaN, which passes through the ratios and is caught where cells and verdicts are made.
 */
#include "table.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace wvbench {

namespace {

std::vector<ModuleRow>& ModuleRows() {
  static std::vector<ModuleRow> rows;
  return rows;
}
std::vector<ReportRow>& ReportRows() {
  static std::vector<ReportRow> rows;
  return rows;
}
std::vector<HostRow>& HostRows() {
  static std::vector<HostRow> rows;
  return rows;
}
std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

// ns per frame of every repetition, by figure name.
std::map<std::string, std::vector<double>>& Samples() {
  static std::map<std::string, std::vector<double>> samples;
  return samples;
}

// Takes its own copy because it sorts. An even count averages the middle pair: {3, 1, 10, 2} sorts
// to 1, 2, 3, 10 and gives 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) {
    return NAN;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double MedianOf(const std::string& name) {
  // A lookup with find, since operator[] would add an empty entry for each figure that was not
  // run.
  const auto found = Samples().find(name);
  return found == Samples().end() ? NAN : Median(found->second);
}

// With 1.5 and 2.25 this gives "1.500 (2.25x)"; a NaN ratio leaves the time alone.
std::string Cell(double ns, double ratio) {
  char text[64];
  if (std::isnan(ns)) {
    return "-";
  }
  if (std::isnan(ratio)) {
    std::snprintf(text, sizeof text, "%.3f", ns);
  } else {
    std::snprintf(text, sizeof text, "%.3f (%.2fx)", ns, ratio);
  }
  return text;
}

// A filtered run may lack a figure: then there is no verdict.
const char* Verdict(double ratio, double goal) {
  // NaN is tested first because its comparison with the goal is false and would read as "NOT met".
  // A ratio equal to the goal is met.
  return std::isnan(ratio) ? "not measured" : ratio <= goal ? "met" : "NOT met";
}

// Must spell the name exactly as the samples were recorded, such as "module/dense/counter/64". An
// empty floor field marks the row as a floor itself.
std::string Figure(const ModuleRow& row, std::int32_t size) {
  return (row.floor.empty() ? "floor/" : "module/") + row.set + "/" + row.name + "/" +
         std::to_string(size);
}
std::string FloorFigure(const ModuleRow& row, std::int32_t size) {
  return "floor/" + row.set + "/" + row.floor + "/" + std::to_string(size);
}

void PrintSet(std::FILE* out, std::ostream* csv, const std::string& set) {
  std::fprintf(out,
               "\ninput set \"%s\": ns per frame, median of the repetitions (x = ratio to "
               "the floor at the same call size)\n",
               set.c_str());
  std::fprintf(out, "%-22s", "module / floor");
  for (std::int32_t size : CALL_SIZES) {
    std::fprintf(out, " %18s", (std::to_string(size) + "-frame calls").c_str());
  }
  std::fprintf(out, "   goal at 64\n");
  for (const ModuleRow& row : ModuleRows()) {
    if (row.set != set) {
      continue;
    }
    const std::string label = row.floor.empty() ? "floor " + row.name : row.name;
    std::fprintf(out, "%-22s", label.c_str());
    for (std::int32_t size : CALL_SIZES) {
      const double ns = MedianOf(Figure(row, size));
      const double ratio = row.floor.empty() ? NAN : ns / MedianOf(FloorFigure(row, size));
      std::fprintf(out, " %18s", Cell(ns, ratio).c_str());
      if (csv != nullptr) {
        *csv << (row.floor.empty() ? "floor" : "module") << ',' << set << ',' << row.name << ','
             << size << ',' << ns << ',' << (std::isnan(ratio) ? 0.0 : ratio) << ',' << row.floor
             << '\n';
      }
    }
    // The goal is judged on 64-frame calls alone; a goal ratio of 0 means there is none.
    if (row.goal_ratio > 0.0) {
      const double ratio = MedianOf(Figure(row, 64)) / MedianOf(FloorFigure(row, 64));
      std::fprintf(out, "   %s: %s", row.goal.c_str(), Verdict(ratio, row.goal_ratio));
    }
    std::fprintf(out, "\n");
  }
  for (const ReportRow& row : ReportRows()) {
    if (row.set != set) {
      continue;
    }
    // All three values are ns per frame, ms included. The difference between the two multi-slider
    // runs is put down to the reports: 10 and 4 ns at 0.5 reports per frame give 12 ns per report,
    // and against a floor of 8 ns that is 1.50 x.
    const double ms = MedianOf("module/" + set + "/multislider/64");
    const double steady = MedianOf("module/" + set + "/multislider-steady/64");
    const double floor = MedianOf("floor/" + set + "/r/64");
    const double per_report = (ms - steady) / row.reports_per_frame;
    const double ratio = per_report / floor;
    std::fprintf(out,
                 "step reports of the multi-slider: %.3f per frame, each %.3f ns (multislider - "
                 "multislider-steady), floor (r) %.3f ns: %.2f x   %s%s%s\n",
                 row.reports_per_frame, per_report, floor, ratio, row.goal.c_str(),
                 row.goal_ratio > 0.0 ? ": " : "",
                 row.goal_ratio > 0.0 ? Verdict(ratio, row.goal_ratio) : "");
    if (csv != nullptr) {
      *csv << "report," << set << ",multislider,64," << per_report << ','
           << (std::isnan(ratio) ? 0.0 : ratio) << ",r\n";
    }
  }
}

} // namespace

void AddModuleRow(const ModuleRow& row) {
  ModuleRows().push_back(row);
}
std::ofstream OpenCsv(const std::string& path) {
  const std::filesystem::path file(path);
  std::error_code error;
  if (file.has_parent_path()) {
    // A failure here does not throw; its message is kept to explain the failed open below.
    std::filesystem::create_directories(file.parent_path(), error);
  }
  std::ofstream csv(file);
  if (!csv) {
    throw std::runtime_error("cannot write " + path +
                             (error ? " (" + error.message() + ")" : std::string()));
  }
  return csv;
}

void AddReportRow(const ReportRow& row) {
  ReportRows().push_back(row);
}
void AddHostRow(const HostRow& row) {
  HostRows().push_back(row);
}
void AddNote(const std::string& line) {
  Notes().push_back(line);
}
void AddSample(const std::string& name, double ns_per_frame) {
  Samples()[name].push_back(ns_per_frame);
}

void PrintTables(std::FILE* out, std::ostream* csv) {
  if (csv != nullptr) {
    *csv << "kind,set,name,calls,ns_per_frame,ratio,floor\n";
  }
  // Sets print in the order their first module row was added. A report row whose set has no module
  // row is not printed.
  std::vector<std::string> sets;
  for (const ModuleRow& row : ModuleRows()) {
    if (std::find(sets.begin(), sets.end(), row.set) == sets.end()) {
      sets.push_back(row.set);
    }
  }
  for (const std::string& set : sets) {
    PrintSet(out, csv, set);
  }

  if (!HostRows().empty()) {
    std::fprintf(out, "\nhost figures (demo patch, 44.1 kHz)\n");
  }
  for (const HostRow& row : HostRows()) {
    const double ns = MedianOf(row.bench);
    std::fprintf(out, "%-46s %10.3f ns/frame", row.label.c_str(), ns);
    double figure = NAN;
    if (row.real_time_factor) {
      // One frame at 44.1 kHz lasts about 22676 ns, so 10 ns per frame is about 2268 times real
      // time.
      figure = 1e9 / (44100.0 * ns);
      std::fprintf(out, "   %8.0f x real time", figure);
    } else if (!row.base.empty()) {
      figure = ns / MedianOf(row.base);
      std::fprintf(out, "   %8.3f x", figure);
    }
    if (row.goal_ratio > 0.0 && !std::isnan(figure)) {
      // The directions differ: a real-time factor must reach its goal, while a ratio to a base
      // must not exceed it.
      const bool met = row.real_time_factor ? figure >= row.goal_ratio : figure <= row.goal_ratio;
      std::fprintf(out, "   %s: %s", row.goal.c_str(), met ? "met" : "NOT met");
    }
    std::fprintf(out, "\n");
    // Host lines share the module columns: the set is empty, the calls are 0 and the base stands
    // in the floor column.
    if (csv != nullptr) {
      *csv << "host,," << row.bench << ",0," << ns << ',' << (std::isnan(figure) ? 0.0 : figure)
           << ',' << row.base << '\n';
    }
  }
  if (!Notes().empty()) {
    std::fprintf(out, "\n");
    for (const std::string& note : Notes()) {
      std::fprintf(out, "%s\n", note.c_str());
    }
  }
}

} // namespace wvbench
