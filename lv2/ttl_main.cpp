// wvpack_lv2_ttl BUNDLE: writes the bundle's Turtle (manifest.ttl and one file per plug-in) from
// the pin tables of the deliverables in BUNDLE, the folder the adapter loads them from. Run by the
// build once the deliverables are in the bundle; exit status 1 when one does not load.
#include "panel.h"
#include "ports.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using wvlv2::PluginLayout;
using wvlv2::PortLayout;
using wvlv2::PortType;

// Prefixes hold only within the Turtle file that declares them, so every file starts with this
// same list, whether or not it uses each entry.
const char* const PREFIXES = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                             "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// A Turtle string literal.
std::string Quote(std::string_view text) {
  // Escapes the characters that would end or break a quoted literal: a quote inside the text
  // becomes a backslash and a quote. Other bytes pass unchanged, so UTF-8 text survives.
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  return out + "\"";
}

// A Turtle decimal: the shortest text that reads back as the same float, with its point.
std::string Number(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value); // shortest, C locale
  std::string text(buffer, result.ptr);
  // 16777216 becomes "16777216.0", since without a point Turtle would read it as an integer. A
  // text with an exponent, such as "1e+10", is already a valid Turtle number and stays as it is.
  if (text.find_first_of(".eE") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// Returns the port as a blank node to be placed after lv2:port. Each property writes its own
// leading semicolon, so an optional one can be left out without leaving a stray separator.
std::string Port(const PortLayout& port) {
  std::ostringstream out;
  out << "[\n    a " << (port.output ? "lv2:OutputPort" : "lv2:InputPort") << " , ";
  switch (port.type) {
  case PortType::CV:
    out << "lv2:CVPort";
    break;
  case PortType::Audio:
    out << "lv2:AudioPort";
    break;
  case PortType::Control:
    out << "lv2:ControlPort";
    break;
  case PortType::AtomIn:
  case PortType::AtomOut:
    // Both message ports have the same type here; the direction was already written from
    // port.output.
    out << "atom:AtomPort";
    break;
  }
  out << " ;\n    lv2:index " << port.index << " ;\n    lv2:symbol " << Quote(port.symbol)
      << " ;\n    lv2:name " << Quote(port.name);
  // The message ports carry sequences of events. The minimum size asks the host for a buffer of 64
  // KiB, and connectionOptional lets it leave the port unconnected.
  if (port.type == PortType::AtomIn || port.type == PortType::AtomOut) {
    out << " ;\n    atom:bufferType atom:Sequence ;\n    atom:supports patch:Message ;\n"
        << "    lv2:designation lv2:control ;\n    lv2:portProperty lv2:connectionOptional ;\n"
        << "    rsz:minimumSize 65536";
  }
  // Collected first so that the predicate is written only if there is something to list. A toggled
  // port gives "lv2:integer , lv2:toggled".
  std::vector<std::string> properties;
  if (port.integer) {
    properties.push_back("lv2:integer");
  }
  if (port.toggled) {
    properties.push_back("lv2:toggled");
  }
  if (port.enumeration) {
    properties.push_back("lv2:enumeration");
  }
  if (!properties.empty()) {
    out << " ;\n    lv2:portProperty ";
    for (std::size_t i = 0; i < properties.size(); ++i) {
      out << (i > 0 ? " , " : "") << properties[i];
    }
  }
  // Tests whether a value is present, not whether it is zero: a default of 0 is written as "0.0",
  // while an unset one is omitted.
  if (port.default_value) {
    out << " ;\n    lv2:default " << Number(*port.default_value);
  }
  if (port.minimum) {
    out << " ;\n    lv2:minimum " << Number(*port.minimum);
  }
  if (port.maximum) {
    out << " ;\n    lv2:maximum " << Number(*port.maximum);
  }
  // All points share one predicate: the first writes lv2:scalePoint and the rest follow after
  // commas.
  for (std::size_t i = 0; i < port.scale_points.size(); ++i) {
    out << (i == 0 ? " ;\n    lv2:scalePoint " : " , ") << "[\n      rdfs:label "
        << Quote(port.scale_points[i].label) << " ;\n      rdf:value "
        << Number(port.scale_points[i].value) << "\n    ]";
  }
  out << "\n  ]";
  return out.str();
}

// Writes each parameter as a subject of its own, then the plug-in, which refers to them by URI.
// The plug-in's statement stays open until the final full stop, so anything added in between must
// begin with a semicolon.
std::string PluginTurtle(const PluginLayout& layout) {
  std::ostringstream out;
  out << PREFIXES;
  for (const wvlv2::ParamLayout& param : layout.params) {
    out << "<" << param.uri << ">\n  a lv2:Parameter ;\n  rdfs:label " << Quote(param.label)
        << " ;\n  rdfs:range " << (param.text ? "atom:String" : "atom:Int") << " .\n\n";
  }
  out << "<" << layout.uri << ">\n  a lv2:Plugin , lv2:UtilityPlugin ;\n  doap:name "
      << Quote(layout.label) << " ;\n  rdfs:comment " << Quote(layout.comment)
      << " ;\n  lv2:optionalFeature urid:map , work:schedule ;\n"
      << "  lv2:extensionData state:interface , work:interface";
  // Each parameter goes into exactly one list; a writable one is not repeated under
  // patch:readable.
  std::vector<std::string> writable;
  std::vector<std::string> readable;
  for (const wvlv2::ParamLayout& param : layout.params) {
    (param.writable ? writable : readable).push_back("<" + param.uri + ">");
  }
  // The pairs hold pointers, so the lists are not copied. An empty list writes no predicate at
  // all.
  for (const auto& [name, list] :
       {std::pair{"patch:writable", &writable}, std::pair{"patch:readable", &readable}}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      out << (i == 0 ? std::string(" ;\n  ") + name + " " : std::string(" , ")) << (*list)[i];
    }
  }
  // Only a plug-in with a panel refers to the UI, whose own description is in the manifest.
  if (layout.panel_unit >= 0) {
    out << " ;\n  ui:ui <" << wvlv2::panel::UI_URI << ">";
  }
  for (std::size_t i = 0; i < layout.ports.size(); ++i) {
    out << (i == 0 ? " ;\n  lv2:port " : " , ") << Port(layout.ports[i]);
  }
  out << " .\n";
  return out.str();
}

// A host reads the manifest to discover the plug-ins and follows rdfs:seeAlso for the details. The
// file name is relative to the bundle and has to match the one main writes: id "vh_counter" gives
// "vh_counter.ttl".
std::string ManifestTurtle(const std::vector<PluginLayout>& catalog) {
  std::ostringstream out;
  out << PREFIXES;
  for (const PluginLayout& layout : catalog) {
    out << "<" << layout.uri << ">\n  a lv2:Plugin ;\n  lv2:binary <" << wvlv2::ADAPTER_BINARY
        << "> ;\n  rdfs:seeAlso <" << layout.id << ".ttl> .\n\n";
  }
  // One UI entry serves every plug-in with a panel. The required features mirror the code of the
  // UI: it refuses to start without urid:map, and it handles its events and painting only in the
  // idle call.
  out << "<" << wvlv2::panel::UI_URI << ">\n  a ui:X11UI ;\n  ui:binary <" << wvlv2::UI_BINARY
      << "> ;\n  lv2:requiredFeature urid:map , ui:idleInterface ;\n"
      << "  lv2:optionalFeature ui:parent , ui:resize , <http://lv2plug.in/ns/ext/data-access> ,\n"
      << "    <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "  lv2:extensionData ui:idleInterface .\n";
  return out.str();
}

// Writes beside the target and then renames over it, so a reader finds either the old file or the
// complete new one. A failure in either step returns false.
bool Write(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    // The inner block closes the file before it is renamed.
    std::ofstream file(temporary, std::ios::binary);
    file << text;
    // Flushing brings out write errors such as a full disk while they can still be reported. A
    // file that did not open fails here too, since the stream stays in its failed state.
    if (!file.flush()) {
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

} // namespace

// Exit status 2 means wrong usage, and 1 means that loading or writing failed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wvpack_lv2_ttl BUNDLE_FOLDER\n";
    return 2;
  }
  try {
    // Catalog needs an absolute folder, while the argument may be relative to the current
    // directory.
    const std::filesystem::path bundle = std::filesystem::absolute(argv[1]).lexically_normal();
    const std::vector<PluginLayout> catalog = wvlv2::Catalog(bundle.string());
    for (const PluginLayout& layout : catalog) {
      if (!Write(bundle / (layout.id + ".ttl"), PluginTurtle(layout))) {
        std::cerr << "wvpack_lv2_ttl: cannot write " << (bundle / (layout.id + ".ttl")) << "\n";
        return 1;
      }
    }
    // The manifest comes last, so the plug-in files it names have already been written. A failure
    // above leaves it untouched.
    if (!Write(bundle / "manifest.ttl", ManifestTurtle(catalog))) {
      std::cerr << "wvpack_lv2_ttl: cannot write " << (bundle / "manifest.ttl") << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "wvpack_lv2_ttl: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
