// Reader of the choice texts of enumeration pins.
//
// A choice text is either a range of integers ("range 1,16") or a comma-separated list of named
// values ("Off=0,Forward=1,Back=2"). An entry without "=" takes the previous entry's value plus 1;
// the first such entry has the value 0. The reader walks the entries in order and yields each
// one's position, value and display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One entry of a choice text.
struct enum_entry {
  int32_t index;       // 0 for the first entry, counting up by 1; -1 when the iteration is done
  int32_t value;       // the entry's integer value
  std::u16string text; // the entry's display text
};

class it_enum_list {
public:
  // Copies `list_text` and reads its form (range or list) and bounds; the iteration is not
  // started (IsDone() is true and Next() acts like First()).
  explicit it_enum_list(std::u16string_view list_text);

  // Starts the iteration again and moves to the first entry.
  void First();
  // Moves to the next entry; once done, the iteration stays done.
  void Next();
  // True when the iteration stands on no entry (the current index is -1).
  bool IsDone() const { return m_current.index == -1; }
  // The entry the iteration stands on; valid until the next First() or Next(). Must not be
  // called when IsDone() (asserted in debug builds).
  const enum_entry& CurrentItem() const;
  // Range form: |upper - lower| + 1; list form: 1 + the number of commas, not counting a comma
  // that is the text's first character. Does not walk the entries, so it can differ from the
  // number of entries yielded. Saturates at INT32_MAX.
  int32_t Size() const;
  // Walks from the first entry to the first one with `value`; true when found. Leaves the
  // iteration on that entry, or done.
  bool FindValue(int32_t value);
  // Walks from the first entry to the one at position `index`; true when found. Leaves the
  // iteration on that entry, or done.
  bool FindIndex(int32_t index);

private:
  void NextRange();
  void NextListItem();

  std::u16string m_list_text;
  enum_entry m_current{-1, 0, {}};
  bool m_range = false;
  // List form: index of the first character not yet consumed.
  std::size_t m_position = 0;
  // Range form: the bounds and the value of the current entry, kept wider than the entry's value
  // so that bounds at the ends of the 32-bit range neither overflow nor loop forever.
  int32_t m_lower = 0;
  int32_t m_upper = 0;
  int64_t m_range_value = 0;
};

// True when `list_text` has an entry with `value`.
bool EnumListContains(std::u16string_view list_text, int32_t value);

// `value` itself when `list_text` has an entry with it; otherwise the first entry's value, or 0
// when the text yields no entry.
int32_t EnumListValueOrFirst(std::u16string_view list_text, int32_t value);

// Widens an 8-bit pin choice text one character to one code unit (bytes 0x80 to 0xFF become
// U+0080 to U+00FF); a null pointer reads as the empty text.
std::u16string WidenListText(const char* list_text);
