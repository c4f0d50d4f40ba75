#include "ungrab_record.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// RECORD delivers on a connection of its own, which the recording thread alone reads; the other
// connection only sets the recording up and ends it.
struct UngrabRecord::State {
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
  std::thread reader;
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool ended = false;  // stop() has run, or recording never started
  std::atomic<int> ungrabs{0};
};

namespace {

void on_record(XPointer closure, XRecordInterceptData* record) {
  auto& state = *reinterpret_cast<UngrabRecord::State*>(closure);
  if (record->category == XRecordStartOfData) {
    const std::lock_guard<std::mutex> hold(state.lock);
    state.started = true;
    state.changed.notify_all();
  } else if (record->category == XRecordFromClient && record->data_len > 0 && record->data[0] == X_UngrabKey) {
    state.ungrabs += 1;
  }
  XRecordFreeData(record);
}

}  // namespace

UngrabRecord::UngrabRecord(const std::string& display) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.control = XOpenDisplay(display.c_str());
  state.data = XOpenDisplay(display.c_str());
  int major = 0, minor = 0;
  if (state.control == nullptr || state.data == nullptr || !XRecordQueryVersion(state.control, &major, &minor)) return;
  XRecordRange* range = XRecordAllocRange();
  if (range == nullptr) return;
  range->core_requests.first = X_UngrabKey;
  range->core_requests.last = X_UngrabKey;
  XRecordClientSpec clients = XRecordAllClients;
  state.context = XRecordCreateContext(state.control, 0, &clients, 1, &range, 1);
  XFree(range);
  XSync(state.control, False);
  if (state.context == 0) return;
  state.reader = std::thread([&state] {
    if (!XRecordEnableContext(state.data, state.context, on_record, reinterpret_cast<XPointer>(&state))) {
      const std::lock_guard<std::mutex> hold(state.lock);
      state.ended = true;
      state.changed.notify_all();
    }
  });
  std::unique_lock<std::mutex> hold(state.lock);
  state.changed.wait(hold, [&] { return state.started || state.ended; });
}

UngrabRecord::~UngrabRecord() {
  stop();
  if (state_->context != 0) XRecordFreeContext(state_->control, state_->context);
  if (state_->data != nullptr) XCloseDisplay(state_->data);
  if (state_->control != nullptr) XCloseDisplay(state_->control);
}

bool UngrabRecord::recording() const {
  const std::lock_guard<std::mutex> hold(state_->lock);
  return state_->started && !state_->ended;
}

int UngrabRecord::stop() {
  if (state_->reader.joinable()) {
    // The recording ends with the requests carried out so far, and the reader returns once it
    // has been handed all of them.
    XRecordDisableContext(state_->control, state_->context);
    XSync(state_->control, False);
    state_->reader.join();
    const std::lock_guard<std::mutex> hold(state_->lock);
    state_->ended = true;
  }
  return state_->ungrabs;
}
