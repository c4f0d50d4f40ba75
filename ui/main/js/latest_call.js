// "Newest answer wins", for every kind of call that the page may have outstanding more than once
// (searches, row fetches, sorts, folder listings). Each call takes a ticket when it starts and
// uses its answer only while the ticket is still current; a later call, or supersede() when the
// view moves on without a call of its own, makes every earlier ticket stale.
export function latestCall() {
  let newest = 0;
  return {
    // Starts a call; answers its ticket, a function that tells whether the call is still the newest.
    start() {
      const ticket = ++newest;
      return () => ticket === newest;
    },
    supersede() {
      newest++;
    },
  };
}
