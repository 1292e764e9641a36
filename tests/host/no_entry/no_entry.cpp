// A library that loads but has neither entry point of a deliverable: the host must refuse it by
// name instead of calling through a null pointer.
extern "C" int wvtest_no_entry_marker() {
  return 1;
}
