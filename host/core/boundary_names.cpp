// The names of the boundary's codes, listed once: what every host and tool shows for them.
#include "host/core/boundary.h"

#include <cstdio>
#include <iterator>

namespace wvhost {

namespace kit {

namespace {

// Each row is code, symbol, display. DirectionName shows the third column, so changing it changes
// what users read, while lookups depend on the code alone.
constexpr WVCodeName DIRECTIONS[] = {
    {DR_IN, "DR_IN", "in"}, {DR_OUT, "DR_OUT", "out"}, {DR_CONFIG, "DR_CONFIG", "config"}};

// Row order carries no meaning, because Find compares codes instead of indexing by them.
constexpr WVCodeName DATA_TYPES[] = {
    {DT_ENUM, "DT_ENUM", "enum"},    {DT_TEXT, "DT_TEXT", "text"},
    {DT_BOOL, "DT_BOOL", "bool"},    {DT_FSAMPLE, "DT_FSAMPLE", "fsample"},
    {DT_FLOAT, "DT_FLOAT", "float"}, {DT_INT, "DT_INT", "int"}};

constexpr WVCodeName HOST_CALLS[] = {
    {HC_PIN_STATUS, "HC_PIN_STATUS", "HC_PIN_STATUS"},
    {HC_QUERY_PIN, "HC_QUERY_PIN", "HC_QUERY_PIN"},
    {HC_GET_SAMPLE_CLOCK, "HC_GET_SAMPLE_CLOCK", "HC_GET_SAMPLE_CLOCK"},
    {HC_TIMED_DATA, "HC_TIMED_DATA", "HC_TIMED_DATA"},
    {HC_GET_PIN_BUFFER, "HC_GET_PIN_BUFFER", "HC_GET_PIN_BUFFER"},
    {HC_GET_BUFFER_CLOCK, "HC_GET_BUFFER_CLOCK", "HC_GET_BUFFER_CLOCK"},
    {HC_SLEEP, "HC_SLEEP", "HC_SLEEP"},
    {HC_GET_PIN_COUNT, "HC_GET_PIN_COUNT", "HC_GET_PIN_COUNT"},
    {HC_ADD_EVENT, "HC_ADD_EVENT", "HC_ADD_EVENT"},
    {HC_PROCESS_FUNCTION_CHANGED, "HC_PROCESS_FUNCTION_CHANGED", "HC_PROCESS_FUNCTION_CHANGED"}};

// Kept apart from HOST_CALLS and EDITOR_OPCODES, so a number is looked up only among codes of its
// own kind and can't pick up a name from another.
constexpr WVCodeName EDITOR_REQUESTS[] = {
    {GH_REDRAW, "GH_REDRAW", "GH_REDRAW"},
    {GH_INIT_3, "GH_INIT_3", "GH_INIT_3"},
    {GH_INIT_4, "GH_INIT_4", "GH_INIT_4"},
    {GH_WRITE_PIN_TEXT, "GH_WRITE_PIN_TEXT", "GH_WRITE_PIN_TEXT"},
    {GH_READ_PIN_TEXT, "GH_READ_PIN_TEXT", "GH_READ_PIN_TEXT"},
    {GH_OPCODE_8, "GH_OPCODE_8", "GH_OPCODE_8"},
    {GH_INIT_11, "GH_INIT_11", "GH_INIT_11"},
    {GH_READ_PIN_VALUE, "GH_READ_PIN_VALUE", "GH_READ_PIN_VALUE"},
    {GH_WRITE_PIN_VALUE, "GH_WRITE_PIN_VALUE", "GH_WRITE_PIN_VALUE"},
    {GH_READ_PIN_WIDE_TEXT, "GH_READ_PIN_WIDE_TEXT", "GH_READ_PIN_WIDE_TEXT"},
    {GH_CAPTURE_MOUSE, "GH_CAPTURE_MOUSE", "GH_CAPTURE_MOUSE"},
    {GH_RELEASE_MOUSE, "GH_RELEASE_MOUSE", "GH_RELEASE_MOUSE"},
    {GH_IS_MOUSE_CAPTURED, "GH_IS_MOUSE_CAPTURED", "GH_IS_MOUSE_CAPTURED"}};

constexpr WVCodeName EDITOR_OPCODES[] = {{GD_OPEN, "GD_OPEN", "GD_OPEN"},
                                         {GD_CLOSE, "GD_CLOSE", "GD_CLOSE"},
                                         {GD_PAINT, "GD_PAINT", "GD_PAINT"},
                                         {GD_MOUSE_DOWN, "GD_MOUSE_DOWN", "GD_MOUSE_DOWN"},
                                         {GD_MOUSE_UP, "GD_MOUSE_UP", "GD_MOUSE_UP"},
                                         {GD_MOUSE_MOVE, "GD_MOUSE_MOVE", "GD_MOUSE_MOVE"},
                                         {GD_OPCODE_6, "GD_OPCODE_6", "GD_OPCODE_6"},
                                         {GD_PIN_CHANGED, "GD_PIN_CHANGED", "GD_PIN_CHANGED"},
                                         {GD_OPCODE_8, "GD_OPCODE_8", "GD_OPCODE_8"},
                                         {GD_OPCODE_9, "GD_OPCODE_9", "GD_OPCODE_9"},
                                         {GD_OPCODE_10, "GD_OPCODE_10", "GD_OPCODE_10"},
                                         {GD_OPCODE_11, "GD_OPCODE_11", "GD_OPCODE_11"},
                                         {GD_OPCODE_12, "GD_OPCODE_12", "GD_OPCODE_12"}};

// Linear search that takes the table's length from its type, so an added row is found without
// updating a count. The pointer returned refers into the static table and stays valid for the
// whole run; with duplicate codes the first row would win.
template <std::size_t N> const WVCodeName* Find(const WVCodeName (&table)[N], std::int32_t code) {
  for (const WVCodeName& entry : table) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

} // namespace

const WVCodeName* FindDirection(std::int32_t direction) {
  return Find(DIRECTIONS, direction);
}

const WVCodeName* FindDataType(std::int32_t datatype) {
  return Find(DATA_TYPES, datatype);
}

const WVCodeName* FindHostCall(std::int32_t opcode) {
  return Find(HOST_CALLS, opcode);
}

const WVCodeName* FindEditorRequest(std::int32_t opcode) {
  return Find(EDITOR_REQUESTS, opcode);
}

const WVCodeName* FindEditorOpcode(std::int32_t opcode) {
  return Find(EDITOR_OPCODES, opcode);
}

// Built on the first call and shared afterwards, so the reference stays valid. PinFlagNames walks
// it front to back, which makes the row order the order of names in its text. Each code is tested
// there as a bit mask, unlike the tables above, which are matched by equality.
const std::vector<WVCodeName>& PinFlags() {
  static const std::vector<WVCodeName> FLAG_NAMES = {
      {IO_REPEATABLE, "IO_REPEATABLE", "IO_REPEATABLE"},
      {IO_PRIVATE, "IO_PRIVATE", "IO_PRIVATE"},
      {IO_UI_COMMUNICATION, "IO_UI_COMMUNICATION", "IO_UI_COMMUNICATION"},
      {IO_UI_SHARED, "IO_UI_SHARED", "IO_UI_SHARED"},
      {IO_PATCH_STORE, "IO_PATCH_STORE", "IO_PATCH_STORE"}};
  return FLAG_NAMES;
}

// Only a text starting with exactly "range" (lower case) needs a comma: "range 0,10" passes,
// "range 10" doesn't. Anything else passes, including an empty text or one shorter than five
// characters, as compare stops at the end of the string. The comma search starts at 5, just past
// the prefix.
bool ReadableList(const std::string& list_text) {
  return list_text.compare(0, 5, "range") != 0 || list_text.find(',', 5) != std::string::npos;
}

} // namespace kit

// A code without a table entry still gives a usable text, its number: if 99 has no entry, the
// result is "type 99".
std::string DataTypeName(std::int32_t datatype) {
  const kit::WVCodeName* entry = kit::FindDataType(datatype);
  return entry != nullptr ? entry->display : "type " + std::to_string(datatype);
}

// Falls back to the number the same way as DataTypeName, with "direction " in front.
std::string DirectionName(std::int32_t direction) {
  const kit::WVCodeName* entry = kit::FindDirection(direction);
  return entry != nullptr ? entry->display : "direction " + std::to_string(direction);
}

// Joins the names of the set flags with the separator and appends bits that have no name as one
// hex number, so no set bit goes unmentioned. Flags of 0 give an empty text.
std::string PinFlagNames(std::int32_t flags, std::string_view separator) {
  std::string text;
  // Starts with every bit and loses each one that gets named; what remains after the loop is the
  // unnamed part.
  std::int32_t rest = flags;
  for (const kit::WVCodeName& entry : kit::PinFlags()) {
    if ((flags & entry.code) != 0) {
      // The separator goes in only before a second or later item, so the text never starts or ends
      // with one.
      if (!text.empty()) {
        text += separator;
      }
      text += entry.symbol;
      rest &= ~entry.code;
    }
  }
  if (rest != 0) {
    // Sixteen bytes suffice: "0x", at most eight digits for 32 bits and the terminator take 11.
    char hex[16];
    // %X expects an unsigned argument; the cast also shows a set top bit as a plain digit,
    // 0x80000000, and not as a negative number.
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(rest));
    if (!text.empty()) {
      text += separator;
    }
    text += hex;
  }
  return text;
}

} // namespace wvhost
