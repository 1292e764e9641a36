#include "wv_sdk2/it_enum_list.h"

#include "wv_sdk2/wv_assert.h"

#include <charconv>
#include <limits>

namespace {

constexpr std::u16string_view RANGE_WORD = u"range";
// The character after "range" (normally a space) is skipped whatever it is.
constexpr std::size_t RANGE_NUMBERS_START = RANGE_WORD.size() + 1;

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Reads a base-10 integer at the start of `text` the way wcstol does: white space is skipped, an
// optional sign is taken, digits are consumed up to the first other character, and no digit reads
// as 0. Values beyond the 32-bit range saturate, as wcstol does with a 32-bit long.
int32_t ReadNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // The magnitude is gathered in 64 bits and capped just past the 32-bit range, so it never
  // overflows however many digits follow.
  constexpr int64_t MAGNITUDE_CAP = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > MAGNITUDE_CAP) {
      magnitude = MAGNITUDE_CAP;
    }
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(signed_value);
}

std::u16string DecimalText(int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::u16string(digits, result.ptr);
}

// Only U+0020 counts as a space here; tabs and other white space stay in a display text.
std::u16string_view TrimSpaces(std::u16string_view item) {
  const std::size_t first = item.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) {
    return {};
  }
  const std::size_t last = item.find_last_not_of(u' ');
  return item.substr(first, last - first + 1);
}

int32_t SaturateToInt32(int64_t count) {
  return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(count);
}

} // namespace

it_enum_list::it_enum_list(std::u16string_view list_text) : m_list_text(list_text) {
  if (m_list_text.compare(0, RANGE_WORD.size(), RANGE_WORD) == 0) {
    m_range = true;
    const std::u16string_view text(m_list_text);
    const std::u16string_view numbers =
        text.substr(text.size() < RANGE_NUMBERS_START ? text.size() : RANGE_NUMBERS_START);
    const std::size_t comma = numbers.find(u',');
    WV_ASSERT_TEXT(comma != std::u16string_view::npos, "p != -1", "it_enum_list");
    m_lower = ReadNumber(numbers);
    // Without a comma there is no upper bound; the range is taken as the single lower bound.
    m_upper = comma == std::u16string_view::npos ? m_lower : ReadNumber(numbers.substr(comma + 1));
  }
  // Not started yet, but set up so that Next() acts like First().
  m_range_value = int64_t{m_lower} - 1;
  m_current.value = -1;
}

void it_enum_list::First() {
  if (m_range) {
    m_range_value = int64_t{m_lower} - 1;
  } else {
    m_position = 0;
    m_current.value = -1;
  }
  m_current.index = -1;
  Next();
}

void it_enum_list::Next() {
  // An index past the 32-bit range (only a range wider than 2^31 values gets there) ends the
  // walk instead of overflowing.
  if (m_current.index == std::numeric_limits<int32_t>::max()) {
    m_current.index = -1;
    return;
  }
  ++m_current.index;
  if (m_range) {
    NextRange();
  } else {
    NextListItem();
  }
}

void it_enum_list::NextRange() {
  ++m_range_value;
  if (m_range_value > m_upper) {
    m_current.index = -1;
    return;
  }
  m_current.value = static_cast<int32_t>(m_range_value);
  m_current.text = DecimalText(m_current.value);
}

void it_enum_list::NextListItem() {
  // An entry without "=" counts on from the previous value; past INT32_MAX the count wraps.
  m_current.value = static_cast<int32_t>(static_cast<uint32_t>(m_current.value) + 1u);
  const std::u16string_view text(m_list_text);
  std::size_t comma = text.find(u',', m_position);
  if (comma == std::u16string_view::npos) {
    comma = text.size();
    if (m_position >= text.size()) {
      m_current.index = -1;
      return;
    }
  }
  std::u16string_view item = text.substr(m_position, comma - m_position);
  // An "=" as the item's first character does not split it: the text keeps the "=" and the
  // value keeps the count.
  const std::size_t equals = item.find(u'=');
  if (equals != std::u16string_view::npos && equals > 0) {
    m_current.value = ReadNumber(item.substr(equals + 1));
    item = item.substr(0, equals);
  }
  m_position = comma + 1;
  m_current.text.assign(TrimSpaces(item));
}

const enum_entry& it_enum_list::CurrentItem() const {
  WV_ASSERT(!IsDone(), "it_enum_list");
  return m_current;
}

int32_t it_enum_list::Size() const {
  if (m_range) {
    const int64_t span = int64_t{m_upper} - int64_t{m_lower};
    return SaturateToInt32((span < 0 ? -span : span) + 1);
  }
  int64_t commas = 0;
  for (const char16_t c : m_list_text) {
    commas += c == u',' ? 1 : 0;
  }
  if (!m_list_text.empty() && m_list_text.front() == u',') {
    --commas;
  }
  return SaturateToInt32(commas + 1);
}

bool it_enum_list::FindValue(int32_t value) {
  for (First(); !IsDone(); Next()) {
    if (m_current.value == value) {
      return true;
    }
  }
  return false;
}

bool it_enum_list::FindIndex(int32_t index) {
  for (First(); !IsDone(); Next()) {
    if (m_current.index == index) {
      return true;
    }
  }
  return false;
}

bool EnumListContains(std::u16string_view list_text, int32_t value) {
  it_enum_list list(list_text);
  return list.FindValue(value);
}

int32_t EnumListValueOrFirst(std::u16string_view list_text, int32_t value) {
  it_enum_list list(list_text);
  if (list.FindValue(value)) {
    return value;
  }
  list.First();
  return list.IsDone() ? 0 : list.CurrentItem().value;
}

std::u16string WidenListText(const char* list_text) {
  std::u16string wide;
  if (list_text == nullptr) {
    return wide;
  }
  for (const char* c = list_text; *c != '\0'; ++c) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  }
  return wide;
}
