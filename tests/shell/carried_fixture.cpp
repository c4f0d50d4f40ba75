// A small library for the carried-library tests to write out and open.
extern "C" [[gnu::visibility("default")]] int carried_fixture_answer() { return 42; }
