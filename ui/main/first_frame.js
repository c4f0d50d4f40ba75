// Runs the page script once the first frame is on screen.
//
// The markup alone is the page's first frame (header, tabs, search row, footer); compiling and
// running the page script before it would keep that frame back. The script is carried as text
// in #pageScript and run as a classic script, so its top-level names are globals as before; it
// still runs before anything can reach the page: the bridge's event stream opens with its first
// listener, and every listener is placed in that one synchronous run. A page that is hidden
// draws no frames, so it runs the script at once, as it does when it is hidden before its first
// frame. Until then the page is inert: a click or a key on a control that has no handler yet
// would be lost, or undone when the script sets the control from the settings. It stops being
// inert just before the script runs, so that the script can place the focus.
(() => {
  document.body.inert = true;
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    document.body.inert = false;
    const script = document.createElement('script');
    script.textContent = document.getElementById('pageScript').textContent;
    document.body.append(script);
  };
  if (document.visibilityState === 'hidden') {
    start();
    return;
  }
  document.addEventListener('visibilitychange', start, {once: true});
  // A resize observer's first call comes in the first frame's update, just before it is drawn;
  // the message it posts is a task after that frame. Neither is a timer, so a page clock held
  // still (as the page tests hold it) does not hold the page back.
  const firstFrame = new ResizeObserver(() => {
    firstFrame.disconnect();
    const channel = new MessageChannel();
    channel.port1.onmessage = start;
    channel.port2.postMessage(null);
  });
  firstFrame.observe(document.documentElement);
})();
