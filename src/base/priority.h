// The CPU and disk priority of background worker threads.
//
// A full-disk walk, a hash or a content search must not make the desktop sluggish, so their
// workers lower their own thread's priority first: utility work to nice 10 and the lowest
// best-effort disk priority (7), background work such as the live monitor to nice 19 and the
// idle disk class. Both calls name the calling thread's id, which Linux applies to that thread
// alone. A priority is only ever lowered: a thread already below the target keeps its level,
// because raising it back (which root could) would undo what whoever started us asked for.
// Failures are ignored: a worker that cannot lower its priority still does its work.
#pragma once

namespace priority {

enum class Level { kUtility, kBackground };

void lower_this_thread(Level level);

}  // namespace priority
