// Long reads of the stored result set (a select-all of up to 100,000 rows, the check of a kept
// selection) in pages of at most PAGE_ROWS rows, with a few calls in flight at once.
//
// Each call costs the bridge a round trip on top of the back end's work, so calls that wait one
// for the other leave the back end idle for most of the read. The pages still come back in
// offset order: a page is looked at only after every page before it, so `more(page)` and
// `current()` see the rows in the order one call after the other would have shown them, and a
// read that stops early answers exactly the rows it would have. Calls already sent past that
// point are waited for (their rows dropped) before the read answers, so the operation that comes
// next (a sort, say) never runs beside a read of the one before.

export const PAGE_ROWS = 500;  // the most one fetch_results call answers
export const IN_FLIGHT = 4;    // calls a long read keeps sent at once

// Reads the rows at positions [0, wanted): fetchPage(offset, count) answers a promise of the rows
// at offset. Pages are taken as long as `more(page)` says so; null when a call fails or
// `current()` went stale.
export async function readPages(wanted, fetchPage, current, more = () => true) {
  const rows = [];
  const sent = [];
  let next = 0;
  const send = () => {
    sent.push(fetchPage(next, Math.min(PAGE_ROWS, wanted - next)));
    next += PAGE_ROWS;
  };
  try {
    while (next < wanted && sent.length < IN_FLIGHT) send();
    for (let taken = 0; taken < sent.length; ++taken) {
      const page = await sent[taken];
      if (!current()) return null;
      rows.push(...page);
      if (!more(page)) break;
      if (next < wanted) send();
    }
  } catch (e) {
    return null;
  } finally {
    await Promise.allSettled(sent);
  }
  return rows;
}
