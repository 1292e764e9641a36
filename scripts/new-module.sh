#!/usr/bin/env bash
# Makes a new module: a small working deliverable to turn into the real one, with everything a
# deliverable needs around it, so that it builds, lists, validates and ships (wvhost, the LV2
# bundle, the Windows DLLs and the package) with no other edit once CMake has configured again.
#
#   scripts/new-module.sh vh_NAME [--editor]
#   scripts/new-module.sh vh_NAME [--editor] --standalone DIR
#
# Writes modules/vh_NAME/ (pins.h, Module.cpp, CMakeLists.txt; with --editor also GuiModule.h and
# GuiModule.cpp, a sixteen-column panel), tests/modules/vh_NAME_test.cpp, the example patch
# docs/examples/vh_NAME.json, and a section for vh_NAME in docs/modules.md (with its index line),
# a row in the tables of README.md and docs/lv2.md and a section of docs/musicians-readme.txt.
# The module: "Out" is "In" times "Level" plus "Offset" at every frame. Texts in [brackets] say
# what to write there. Refuses a name that is not vh_ then lower-case words, or one in use, with
# exit status 2.
#
# --standalone DIR writes the module as a project of its own in DIR instead (a folder that does
# not exist or is empty), built against the installed SDK (docs/sdk.md): CMakeLists.txt, the module
# sources as above, tests/vh_NAME_test.cpp (a test host that loads the built plug-in), the example
# patch examples/vh_NAME.json, README.md and .clang-format; nothing of this tree is changed.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/new-module.sh vh_NAME [--editor] [--standalone DIR]" >&2
  exit 2
}
refuse() {
  echo "new-module: $1" >&2
  exit 2
}

name=""
editor=0
standalone=""
while [ $# -gt 0 ]; do
  argument=$1
  shift
  case "${argument}" in
  --editor) editor=1 ;;
  --standalone)
    [ $# -gt 0 ] && [ -n "$1" ] || usage
    standalone=$1
    shift
    ;;
  -h | --help)
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  -*) refuse "unknown option '${argument}' (usage: scripts/new-module.sh vh_NAME [--editor] \
[--standalone DIR])" ;;
  *)
    [ -z "${name}" ] || usage
    name=${argument}
    ;;
  esac
done
[ -n "${name}" ] || usage

# The name is the folder's, the library's, the CMake target's and a C++-free word in every
# document: vh_ and lower-case words joined by single underscores.
if ! [[ ${name} =~ ^vh_[a-z][a-z0-9]*(_[a-z0-9]+)*$ ]]; then
  refuse "'${name}' is not a module name: vh_ and then lower-case letters and digits, words joined \
by single underscores, starting with a letter (vh_echo, vh_step_delay)"
fi
[[ ${name} != *_fuzz ]] || refuse "'${name}' ends in _fuzz, which names the build's fuzz targets"

if [ -n "${standalone}" ]; then
  # Relative to where the script was started; an existing folder must be empty.
  [[ ${standalone} = /* ]] || standalone=${caller}/${standalone}
  if [ -e "${standalone}" ] && { [ ! -d "${standalone}" ] || [ -n "$(ls -A "${standalone}")" ]; }; then
    refuse "${standalone} is in use: a standalone module needs a new or empty folder"
  fi
fi

# A standalone module shares the host application's modules folder with the pack's, so it takes
# none of their names either.
in_use=()
[ ! -e "modules/${name}" ] || in_use+=("modules/${name}/")
! grep -rqs "wv_add_deliverable(${name}[ )]" tests/fixtures || in_use+=("a test plug-in")
if [ -z "${standalone}" ]; then
  [ ! -e "tests/modules/${name}_test.cpp" ] || in_use+=("tests/modules/${name}_test.cpp")
  [ ! -e "docs/examples/${name}.json" ] || in_use+=("docs/examples/${name}.json")
  ! grep -q "^## ${name}: " docs/modules.md || in_use+=("a section of docs/modules.md")
  ! grep -q "^| \`${name}\` |" README.md || in_use+=("a row of README.md")
  ! grep -q "^| \`${name}\` |" docs/lv2.md || in_use+=("a row of docs/lv2.md")
  ! grep -q "  (${name}\.dll)$" docs/musicians-readme.txt || in_use+=("docs/musicians-readme.txt")
fi
if [ ${#in_use[@]} -gt 0 ]; then
  refuse "${name} is in use: $(printf '%s, ' "${in_use[@]}" | sed 's/, $//'); choose another name"
fi

short=${name#vh_}   # the example's instance
# The runtime's version, which the installed package carries too.
sdk_version=$(sed -n 's/^inline constexpr std::int32_t WV_SDK_VERSION = \([0-9]*\);$/\1/p' \
  wv_sdk2/wv_boundary.h)
camel=$(echo "${name}" | sed -E 's/(^|_)([a-z])/\U\2/g') # vh_step_delay -> VhStepDelay
title="[what it is, in a few words]"
# The anchor docs/modules.md's heading gets (cmake/WvModuleSections.cmake has the rule).
anchor=$(printf '%s' "${name}: ${title}" | tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g')

# Writes stdin to $1 with the template's words replaced.
emit() {
  mkdir -p "$(dirname "$1")"
  sed -e "s/@NAME@/${name}/g" -e "s/@SHORT@/${short}/g" -e "s/@CAMEL@/${camel}/g" \
    -e "s/@ANCHOR@/${anchor}/g" -e "s/@TITLE@/${title}/g" -e "s/@SDK_VERSION@/${sdk_version}/g" >"$1"
}
# Inserts the lines of stdin into $1 after line $2.
insert_after() {
  local file=$1 line=$2 text
  text=$(mktemp)
  emit "${text}"
  awk -v at="${line}" -v text="${text}" \
    '{ print } NR == at { while ((getline l < text) > 0) print l }' "${file}" >"${file}.new"
  mv "${file}.new" "${file}"
  rm -f "${text}"
}
# The number of the last line of $1 that matches the extended regex $2.
last_line() {
  grep -n -E "$2" "$1" | tail -n 1 | cut -d: -f1
}

# --- The module folder ----------------------------------------------------------------------------

folder=${standalone:-modules/${name}}
if [ -n "${standalone}" ]; then
  : # its CMakeLists.txt is the project's (below)
elif [ "${editor}" = 1 ]; then
  emit "${folder}/CMakeLists.txt" <<'EOF'
wv_add_deliverable(@NAME@ SOURCES Module.cpp GuiModule.cpp EDITOR)
EOF
else
  emit "${folder}/CMakeLists.txt" <<'EOF'
wv_add_deliverable(@NAME@ SOURCES Module.cpp)
EOF
fi

{
  cat <<'EOF'
// Pins of @NAME@, in declaration order; the host numbers them the same way.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t {
  PN_IN,
  PN_LEVEL,
  PN_OFFSET,
  PN_OUT,
EOF
  [ "${editor}" = 0 ] || echo "  PN_FILL_RGB,"
  cat <<'EOF'
};

inline constexpr WVPinEntry PINS[] = {
    {"In", DR_IN, DT_FSAMPLE},
    // 10 V passes "In" unchanged, 0 V mutes it, -10 V inverts it
    {"Level", DR_IN, DT_FSAMPLE, "10", "10,-10,10,-10"},
    {"Offset", DR_IN, DT_FSAMPLE, "0", "10,-10,10,-10"},
    {"Out", DR_OUT, DT_FSAMPLE},
EOF
  if [ "${editor}" = 1 ]; then
    cat <<'EOF'
    // colour of the marked column, 0x00BBGGRR; the editor's alone
    {"Fill RGB", DR_IN, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
};
static_assert(std::size(PINS) == PN_FILL_RGB + 1, "one table entry per pin");
// The editor's pin comes last: every pin before it keeps its declared index as its position on the
// processing side.
static_assert(WVAudioPosition(PINS, PN_OUT) == PN_OUT);
EOF
  else
    cat <<'EOF'
};
static_assert(std::size(PINS) == PN_OUT + 1, "one table entry per pin");
// Every pin exists on the processing side: a pin's declared index is its position there.
static_assert(WVEveryPinIsAudio(PINS));
EOF
  fi
} | emit "${folder}/pins.h"

{
  cat <<'EOF'
// @NAME@: "Out" is "In" times "Level" plus "Offset", at every frame; a "Level" of 10 V (1.0)
// passes "In" unchanged.
EOF
  [ "${editor}" = 0 ] || echo '#include "GuiModule.h"'
  cat <<'EOF'
#include "pins.h"

#include "wv_sdk2/wv_entry.h"

#include <cstdint>

class Module : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
  }

  // "Out" follows the inputs frame by frame: whatever input changed, it runs.
  void OnPinStatusChange(WVPin*) override { AnnounceOutputs(ST_RUNNING); }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_IN>(m_in),
                                WVBind<PN_LEVEL>(m_level), WVBind<PN_OFFSET>(m_offset),
                                WVBind<PN_OUT>(m_out));
  }

  // Reads and writes the call's frames only (none for a call of no frames); the runtime calls it
  // only when the host made every buffer. The module never sleeps and never calls the host.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    const float* in = m_in + buffer_offset;
    const float* level = m_level + buffer_offset;
    const float* offset = m_offset + buffer_offset;
    float* out = m_out + buffer_offset;
    for (std::int32_t k = 0; k < sample_frames; ++k) {
      out[k] = in[k] * level[k] + offset[k];
    }
  }

private:
  // Pin variables; the host keeps them pointing at the pins' block buffers.
  float* m_in = nullptr;
  float* m_level = nullptr;
  float* m_offset = nullptr;
  float* m_out = nullptr;
};

EOF
  if [ "${editor}" = 1 ]; then
    cat <<'EOF'
static constexpr auto IDENTITY =
    WVMakeIdentity("@NAME@", "by Varnholt", true, MF_EDITOR | MF_EDITOR_DRAWS);
WV_DELIVERABLE(Module, GuiModule, IDENTITY)
EOF
  else
    cat <<'EOF'
static constexpr auto IDENTITY = WVMakeIdentity("@NAME@", "by Varnholt", false, 0);
WV_DELIVERABLE(Module, void, IDENTITY)
EOF
  fi
} | emit "${folder}/Module.cpp"

if [ "${editor}" = 1 ]; then
  emit "${folder}/GuiModule.h" <<'EOF'
// @NAME@'s editor: a panel of sixteen columns, of which a press marks the one under the pointer,
// drawn in the colour of "Fill RGB".
#pragma once

#include "wv_sdk2/wv_panel.h"

#include <cstdint>

class GuiModule : public WVPanelEditor {
public:
  GuiModule(WVGuiCallback callback, void* host_data) : WVPanelEditor(callback, host_data) {}

  // The marked column over the full height; the rest shows what the host drew beneath.
  void Paint(std::int32_t hdc, WVWindowInfo* window) override;
  void PinChanged(WVGuiPin* pin) override;

protected:
  // Marks the column under the pointer; a press that hits no column clears the mark.
  void Press(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;

private:
  std::int32_t m_marked = -1; // the marked column, -1 for none
};
EOF
  emit "${folder}/GuiModule.cpp" <<'EOF'
#include "GuiModule.h"

#include "pins.h"

void GuiModule::Paint(std::int32_t hdc, WVWindowInfo* window) {
  if (m_marked < 0) {
    return;
  }
  const std::int32_t column = ColumnWidth(window->width);
  const WVBrush brush(static_cast<std::uint32_t>(GetPin(PN_FILL_RGB)->GetValueInt()));
  brush.Fill(hdc, m_marked * column, 0, (m_marked + 1) * column, window->height);
}

void GuiModule::PinChanged(WVGuiPin* pin) {
  if (pin->GetIndex() == PN_FILL_RGB) {
    Redraw();
  }
}

void GuiModule::Press(WVWindowInfo* window, std::uint32_t, WVPoint point) {
  const WVPoint clamped = ClampPoint(point, window->width, window->height);
  const auto column = HitColumn(clamped.x, ColumnWidth(window->width));
  m_marked = column ? *column : -1;
  Redraw();
}
EOF
fi

# --- A standalone project -------------------------------------------------------------------------

# The module as a project of its own, built against the installed SDK; nothing of this tree changes.
if [ -n "${standalone}" ]; then
  deliverable_line="wv_add_deliverable(@NAME@ SOURCES Module.cpp)"
  [ "${editor}" = 0 ] || deliverable_line="wv_add_deliverable(@NAME@ SOURCES Module.cpp GuiModule.cpp EDITOR)"
  sed -e "s/@DELIVERABLE@/${deliverable_line}/" <<'EOF' | emit "${folder}/CMakeLists.txt"
# @NAME@, a module built against the installed wv_sdk2:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=<the SDK's prefix>
#   cmake --build build && ctest --test-dir build
# The plug-in lands in build/plugins/. For the 32-bit Windows DLL, configure with
# -DCMAKE_TOOLCHAIN_FILE=<the SDK's prefix>/lib/cmake/wv_sdk2/toolchain-mingw32.cmake instead.
cmake_minimum_required(VERSION 3.25)
project(@NAME@ LANGUAGES CXX)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

find_package(wv_sdk2 @SDK_VERSION@ CONFIG REQUIRED)

@DELIVERABLE@

# The test host: loads the plug-in as the host application does and checks its identity and one
# process call. It needs the SDK's headers only.
add_executable(@NAME@_test tests/@NAME@_test.cpp)
target_link_libraries(@NAME@_test PRIVATE wv_sdk2::headers ${CMAKE_DL_LIBS})
enable_testing()
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME @NAME@ COMMAND @NAME@_test $<TARGET_FILE:@NAME@>)
endif()
EOF

  emit "${folder}/tests/${name}_test.cpp" <<'EOF'
// @NAME@ loaded as the host application loads it, through its two entry points: its identity, and
// one process call in which "Out" is "In" times "Level" plus "Offset" at every frame.
//   @NAME@_test PLUGIN     exit status 0 when every check passed
#include "wv_sdk2/wv_boundary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using GetModulePropertiesEntry = std::int32_t(WV_CDECL*)(std::int32_t, WVModuleProperties*);
using MakeModuleEntry = void*(WV_CDECL*)(std::int32_t, std::int32_t, WVAudioMasterCallback, void*);

int g_failures = 0;

void Check(bool passed, const std::string& what) {
  std::printf("%s %s\n", passed ? "pass" : "FAIL", what.c_str());
  g_failures += passed ? 0 : 1;
}

void* Symbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

// The audio-side pins the host made; the module asks for their number when it opens.
std::int32_t g_pin_count = 0;

wv_intptr WV_CDECL HostCallback(WVModuleRecord*, std::int32_t opcode, std::int32_t, std::int32_t,
                                void*, float) {
  return opcode == HC_GET_PIN_COUNT ? g_pin_count : 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
    return 2;
  }
#if defined(_WIN32)
  void* library = LoadLibraryA(argv[1]);
#else
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  const auto get_properties =
      reinterpret_cast<GetModulePropertiesEntry>(Symbol(library, "getModuleProperties"));
  const auto make_module = reinterpret_cast<MakeModuleEntry>(Symbol(library, "makeModule"));
  Check(get_properties != nullptr && make_module != nullptr,
        "exports getModuleProperties and makeModule");
  if (get_properties == nullptr || make_module == nullptr) {
    return 1;
  }

  WVModuleProperties props{};
  Check(get_properties(0, &props) == 1, "index 0 is a module");
  Check(props.name != nullptr && std::strcmp(props.name, "@NAME@") == 0, "its name is @NAME@");
  Check(props.sdk_version == WV_SDK_VERSION, "it reports version " + std::to_string(WV_SDK_VERSION));
  WVModuleProperties other{};
  Check(get_properties(1, &other) == 0, "index 1 is none");

  auto* record = static_cast<WVModuleRecord*>(make_module(0, 1, &HostCallback, nullptr));
  Check(record != nullptr && record->magic == WV_MODULE_MAGIC, "makeModule makes an instance");
  if (record == nullptr) {
    return 1;
  }

  // The pins in declaration order; each audio-side pin takes the next position and a sample pin a
  // buffer, which its variable is aimed at before the module opens.
  constexpr std::int32_t FRAMES = 8;
  std::map<std::string, std::vector<float>> buffers;
  for (std::int32_t index = 0;; ++index) {
    WVPinProperties pin{};
    if (record->dispatcher(record, MD_GET_PIN_PROPERTIES, index, 0, &pin, 0.0f) == 0) {
      break;
    }
    if (!WVIsAudioPin(pin)) {
      continue;
    }
    ++g_pin_count;
    if (pin.datatype == DT_FSAMPLE && pin.name != nullptr && pin.variable_ptr != nullptr) {
      std::vector<float>& buffer = buffers[pin.name];
      buffer.assign(FRAMES, 0.0f);
      float* data = buffer.data();
      std::memcpy(pin.variable_ptr, &data, sizeof data);
    }
  }
  Check(buffers.size() == 4, "it has four sample pins");
  record->dispatcher(record, MD_SAMPLE_RATE, 0, 0, nullptr, 44100.0f);
  record->dispatcher(record, MD_BLOCK_SIZE, 0, FRAMES, nullptr, 0.0f);
  record->dispatcher(record, MD_OPEN, 0, 0, nullptr, 0.0f);

  // Values exact in single precision: 0.5 * 0.5 + 0.25.
  buffers["In"].assign(FRAMES, 0.5f);
  buffers["Level"].assign(FRAMES, 0.5f);
  buffers["Offset"].assign(FRAMES, 0.25f);
  buffers["Out"].assign(FRAMES, 7.0f);
  record->process_function(record->object, 2, 4);
  const std::vector<float> expected = {7.0f, 7.0f, 0.5f, 0.5f, 0.5f, 0.5f, 7.0f, 7.0f};
  Check(buffers["Out"] == expected, "a call of frames 2 to 5 writes In * Level + Offset there only");

  Check(record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f) == 1, "it closes");
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
  std::printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks failed");
  return g_failures == 0 ? 0 : 1;
}
EOF

  if [ "${editor}" = 1 ]; then
    emit "${folder}/examples/${name}.json" <<'EOF'
{
  "description": "@NAME@ on a steady 5 V: half level, lifted by 2 V, inverted from 1 s; a click marks column 3 of the panel.",
  "duration": 2.0,
  "instances": {
    "@SHORT@": { "deliverable": "@NAME@", "panel": [320, 40],
             "pins": { "In": 5, "Level": 5, "Offset": 2, "Fill RGB": 65280 } }
  },
  "record": [ "@SHORT@.Out" ],
  "timeline": [
    { "time": 0.5, "click": "@SHORT@", "point": [70, 20] },
    { "time": 1.0, "set": "@SHORT@.Level", "value": -5 }
  ]
}
EOF
  else
    emit "${folder}/examples/${name}.json" <<'EOF'
{
  "description": "@NAME@ on a steady 5 V: half level, lifted by 2 V, inverted from 1 s.",
  "duration": 2.0,
  "instances": {
    "@SHORT@": { "deliverable": "@NAME@", "pins": { "In": 5, "Level": 5, "Offset": 2 } }
  },
  "record": [ "@SHORT@.Out" ],
  "timeline": [ { "time": 1.0, "set": "@SHORT@.Level", "value": -5 } ]
}
EOF
  fi

  emit "${folder}/README.md" <<'EOF'
# @NAME@

A module for the host application, built against the installed wv_sdk2 (the SDK's docs/sdk.md).
"Out" is "In" times "Level" plus "Offset" at every frame; make it the module you mean in
`pins.h` and `Module.cpp`, then the test in `tests/` and the example in `examples/`.

```sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=<the SDK's prefix>
cmake --build build && ctest --test-dir build --output-on-failure
wvhost validate --strict --plugins build/plugins @NAME@
wvhost run examples/@NAME@.json --plugins build/plugins
# the 32-bit Windows DLL, build-win32/plugins/@NAME@.dll:
cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=<the SDK's prefix>/lib/cmake/wv_sdk2/toolchain-mingw32.cmake
cmake --build build-win32
```
EOF
  cp .clang-format "${folder}/.clang-format"
  sources=("${folder}"/*.h "${folder}"/*.cpp "${folder}/tests/${name}_test.cpp")
  if command -v clang-format >/dev/null 2>&1; then
    clang-format -i "${sources[@]}"
  else
    echo "new-module: clang-format is missing: run clang-format -i on ${sources[*]}" >&2
  fi
  files="CMakeLists.txt, pins.h, Module.cpp"
  [ "${editor}" = 0 ] || files="${files}, GuiModule.h, GuiModule.cpp"
  cat <<EOF
new-module: wrote ${folder}/ (${files}, tests/${name}_test.cpp,
  examples/${name}.json, README.md, .clang-format), a project of its own.
Next (docs/sdk.md):
  cmake --install build/release --prefix SDK --component sdk    the SDK, once, from this tree
  cmake -S ${folder} -B ${folder}/build -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=SDK
  cmake --build ${folder}/build && ctest --test-dir ${folder}/build
  build/release/bin/wvhost validate --strict --plugins ${folder}/build/plugins ${name}
EOF
  exit 0
fi

# --- Its test -------------------------------------------------------------------------------------

{
  cat <<'EOF'
// @NAME@, driven through the deliverable's entry points by the recording mock host: "Out" is "In"
// times "Level" plus "Offset" at every frame of the call, and nowhere else.
#include "mock_host.h"
EOF
  [ "${editor}" = 0 ] || echo '#include "test_surface.h"'
  cat <<'EOF'

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

wvtest::Plugin& ThePlugin() {
  static wvtest::Plugin plugin("@NAME@");
  return plugin;
}

// Sample values (1.0 is 10 V), each exact in single precision.
struct FrameCase {
  const char* name;
  float in, level, offset, out;

  friend void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }
};

class @CAMEL@Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(@CAMEL@Frames, OutIsInTimesLevelPlusOffset) {
  const FrameCase& c = GetParam();
  wvtest::MockHost host(ThePlugin());
  host.Open(44100.0f, 4);
  host.Fill("In", c.in);
  host.Fill("Level", c.level);
  host.Fill("Offset", c.offset);
  host.ProcessBlock();
  EXPECT_EQ(host.Buffer("Out"), std::vector<float>(4, c.out));
}

INSTANTIATE_TEST_SUITE_P(Cases, @CAMEL@Frames,
                         testing::Values(FrameCase{"Unity", 0.5f, 1.0f, 0.0f, 0.5f},
                                         FrameCase{"Muted", 0.5f, 0.0f, 0.25f, 0.25f},
                                         FrameCase{"Inverted", 0.5f, -1.0f, 0.0f, -0.5f},
                                         FrameCase{"HalvedAndLifted", -0.5f, 0.5f, 0.5f, 0.25f}),
                         [](const auto& info) { return info.param.name; });

// A block split into two calls: each writes its own frames, each frame from its own inputs.
TEST(@CAMEL@, ACallWritesItsFramesOnly) {
  wvtest::MockHost host(ThePlugin());
  host.Open(44100.0f, 32);
  for (std::size_t k = 0; k < 32; ++k) {
    host.Buffer("In")[k] = static_cast<float>(k) / 32.0f;
  }
  host.Fill("Level", 0.5f);
  host.Fill("Offset", 0.0f);
  host.Fill("Out", 7.0f);
  host.Process(8, 16);
  for (std::size_t k = 0; k < 32; ++k) {
    const float expected = k >= 8 && k < 24 ? static_cast<float>(k) / 64.0f : 7.0f;
    EXPECT_EQ(host.Buffer("Out")[k], expected) << "frame " << k;
  }
}

TEST(@CAMEL@, AnInputChangeAnnouncesOutRunning) {
  wvtest::MockHost host(ThePlugin());
  host.Open();
  host.ClearCalls();
  host.DeliverStatus("Level", ST_ONE_CHANGE);
  const std::vector<wvtest::HostCall> statuses = host.CallsWith(HC_PIN_STATUS);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].index, host.Position("Out"));
  EXPECT_EQ(statuses[0].value, ST_RUNNING);
}
EOF
  if [ "${editor}" = 1 ]; then
    cat <<'EOF'

constexpr std::int32_t FILL_RGB = 4; // declared index
constexpr std::uint32_t GREEN = 0x0000FF00;

// A panel 160 by 20 pixels: columns 10 pixels wide. The host's surface is 0 where nothing is drawn.
class @CAMEL@Panel : public testing::Test {
protected:
  void SetUp() override {
    host.window = {160, 20};
    host.Open(false);
    host.SetValue(FILL_RGB, static_cast<std::int32_t>(GREEN));
  }
  std::vector<std::uint32_t> Painted() {
    wvtest::TestSurface surface(160, 20);
    const std::int32_t brushes = wvtest::LiveBrushCount();
    host.Paint(surface.hdc());
    EXPECT_EQ(wvtest::LiveBrushCount(), brushes) << "the paint deleted every brush it made";
    return surface.Pixels();
  }
  void Click(std::int32_t x) {
    host.MouseDown(x, 10);
    host.MouseUp(x, 10);
  }
  wvtest::MockEditorHost host{ThePlugin()};
};

TEST_F(@CAMEL@Panel, APressMarksItsColumnInTheFillColour) {
  Click(35);
  const std::vector<std::uint32_t> pixels = Painted();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::size_t x = i % 160;
    EXPECT_EQ(pixels[i], x >= 30 && x < 40 ? GREEN : 0u) << "pixel " << x << "," << i / 160;
  }
}

TEST_F(@CAMEL@Panel, APressOnAColumnBoundaryClearsTheMark) {
  Click(35);
  Click(40);
  for (const std::uint32_t pixel : Painted()) {
    ASSERT_EQ(pixel, 0u);
  }
}
EOF
  fi
  echo ""
  echo "} // namespace"
} | emit "tests/modules/${name}_test.cpp"

# A long name makes long lines: the C++ is formatted as the rest of the tree.
sources=("${folder}"/*.h "${folder}"/*.cpp "tests/modules/${name}_test.cpp")
if command -v clang-format >/dev/null 2>&1; then
  clang-format -i "${sources[@]}"
else
  echo "new-module: clang-format is missing: run clang-format -i on ${sources[*]}" >&2
fi

# --- Its example patch ----------------------------------------------------------------------------

if [ "${editor}" = 1 ]; then
  emit "docs/examples/${name}.json" <<'EOF'
{
  "description": "@NAME@ on the clock's ramp: half level, lifted by 2 V, inverted from 1 s; a click marks column 3 of the panel.",
  "duration": 2.0,
  "instances": {
    "clock": { "deliverable": "vh_clock", "pins": { "Tempo": 120, "Division": "1/4" } },
    "@SHORT@": { "deliverable": "@NAME@", "panel": [320, 40],
             "pins": { "Level": 5, "Offset": 2, "Fill RGB": 65280 } }
  },
  "connections": [ "clock.Gate Ramp -> @SHORT@.In" ],
  "record": [ "@SHORT@.In", "@SHORT@.Out" ],
  "timeline": [
    { "time": 0.5, "click": "@SHORT@", "point": [70, 20] },
    { "time": 1.0, "set": "@SHORT@.Level", "value": -5 }
  ]
}
EOF
else
  emit "docs/examples/${name}.json" <<'EOF'
{
  "description": "@NAME@ on the clock's ramp: half level, lifted by 2 V, inverted from 1 s.",
  "duration": 2.0,
  "instances": {
    "clock": { "deliverable": "vh_clock", "pins": { "Tempo": 120, "Division": "1/4" } },
    "@SHORT@": { "deliverable": "@NAME@", "pins": { "Level": 5, "Offset": 2 } }
  },
  "connections": [ "clock.Gate Ramp -> @SHORT@.In" ],
  "record": [ "@SHORT@.In", "@SHORT@.Out" ],
  "timeline": [ { "time": 1.0, "set": "@SHORT@.Level", "value": -5 } ]
}
EOF
fi

# --- The documents --------------------------------------------------------------------------------

# docs/modules.md: the index line after the last one (and its continuation lines), the section at
# the end, so that the new deliverable comes last in the one list.
doc=docs/modules.md
index=$(last_line "${doc}" '^- \[vh_')
while sed -n "$((index + 1))p" "${doc}" | grep -q '^  [^ ]'; do
  index=$((index + 1))
done
insert_after "${doc}" "${index}" <<'EOF'
- [@NAME@](#@ANCHOR@): [what it does, in one line]
EOF
{
  cat <<'EOF'

## @NAME@: @TITLE@

[What the module does, for someone who patches it: the rule from its inputs to its outputs, what
it reads once per block and what at every frame, what it does at the edges. As made, it does
this:] "Out" is "In" times "Level" plus "Offset", at every frame: a "Level" of 10 V passes "In"
unchanged, 0 V mutes it, −10 V inverts it.

| Pin | Direction | Type | Unit in the patch | Range | Default | What the default does |
|---|---|---|---|---|---|---|
| "In" | in | sample | volts | | | |
| "Level" | in | sample | volts: 10 passes "In" unchanged | −10 to 10 | 10 | "Out" is "In" |
| "Offset" | in | sample | volts | −10 to 10 | 0 | no offset |
| "Out" | out | sample | volts | | | |
EOF
  if [ "${editor}" = 1 ]; then
    cat <<'EOF'
| "Fill RGB" | in | integer | colour 0x00BBGGRR | | 0 | a black mark |

**Panel.** [What the panel shows and what the mouse does on it.] Sixteen columns: a press marks
the column under the pointer, drawn over the full height in "Fill RGB"; a press that hits no
column (on a boundary) clears the mark.
EOF
  fi
  cat <<'EOF'

Example [`examples/@NAME@.json`](examples/@NAME@.json): [what the example plays] the clock's ramp
at half level, lifted by 2 V, inverted from 1 s.

![[what the picture shows]](images/modules/@NAME@-signals.png)
EOF
  if [ "${editor}" = 1 ]; then
    cat <<'EOF'

![[what the panel shows]](images/modules/@NAME@-panel-@SHORT@.png)
EOF
  fi
} | emit "${doc}.section"
cat "${doc}.section" >>"${doc}"
rm -f "${doc}.section"

# README.md and docs/lv2.md: a row after the last module's.
if [ "${editor}" = 1 ]; then
  insert_after README.md "$(last_line README.md '^\| `vh_')" <<'EOF'
| `@NAME@` | [what it does, in one line] | draws a panel |
EOF
  insert_after docs/lv2.md "$(last_line docs/lv2.md '^\| `vh_')" <<'EOF'
| `@NAME@` | CV in: in, level, offset; control: fill_rgb; CV out: out; panel | – |
EOF
else
  insert_after README.md "$(last_line README.md '^\| `vh_')" <<'EOF'
| `@NAME@` | [what it does, in one line] | none |
EOF
  insert_after docs/lv2.md "$(last_line docs/lv2.md '^\| `vh_')" <<'EOF'
| `@NAME@` | CV in: in, level, offset; CV out: out | – |
EOF
fi

# docs/musicians-readme.txt: a section after the last module's, before the next heading.
guide=docs/musicians-readme.txt
modules_at=$(grep -n -x 'The modules' "${guide}" | head -n 1 | cut -d: -f1)
next_heading=$(awk -v from="$((modules_at + 2))" \
  'NR > from && /^-+$/ { print NR - 1; exit }' "${guide}")
last_text=$(awk -v to="${next_heading}" 'NR < to && NF { last = NR } END { print last }' "${guide}")
{
  echo ""
  cat <<'EOF'
@NAME@  (@NAME@.dll)
  [What it does, in a musician's words: a sentence or two.]
  Inputs:
    In         [what to connect here] the signal to change.
    Level      how much of In comes out: 10 passes it unchanged, 0
               silences it, -10 turns it upside down (10 to start
               with).
    Offset     added to the result (0 to start with).
EOF
  if [ "${editor}" = 1 ]; then
    cat <<'EOF'
    Fill RGB   the colour of the marked column (see Colours below).
  [What the panel shows and what a click does.] Click a column of the
  panel to mark it.
EOF
  fi
  cat <<'EOF'
  Output:
    Out        In times Level, plus Offset.
EOF
} | insert_after "${guide}" "${last_text}"

files="pins.h, Module.cpp, CMakeLists.txt"
[ "${editor}" = 0 ] || files="${files}, GuiModule.h, GuiModule.cpp"
cat <<EOF
new-module: wrote ${folder}/ (${files}),
  tests/modules/${name}_test.cpp and docs/examples/${name}.json, and added ${name} to
  docs/modules.md (a section and its index line), README.md and docs/lv2.md (a row each) and
  docs/musicians-readme.txt (a section).
Next:
  cmake --preset release && cmake --build --preset release   (CMake finds the folder when it runs)
  bash scripts/module-pictures.sh ${name}                    the example's pictures
  ctest --preset release
  build/release/bin/wvhost validate --strict ${name}
Then make the module your own and write every [bracketed] text of the documents.
EOF
