// Counts the requests that release a key grab (UngrabKey), from any client of an X display, for
// as long as it records: through the X server's RECORD extension, which sees every request as
// the server carries it out. Apart from the test so that Xlib's macros never meet GoogleTest's
// names.
#pragma once

#include <memory>
#include <string>

class UngrabRecord {
 public:
  // Records from the moment it is made; recording() is false when the display or its RECORD
  // extension cannot be had.
  explicit UngrabRecord(const std::string& display);
  ~UngrabRecord();
  UngrabRecord(const UngrabRecord&) = delete;
  UngrabRecord& operator=(const UngrabRecord&) = delete;

  bool recording() const;

  // Stops recording and answers the count of UngrabKey requests the server carried out
  // meanwhile: every one it had carried out before this call is in it.
  int stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};
