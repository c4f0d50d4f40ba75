// Long reads of the stored result set, run outside a browser: a few calls in flight, the rows in
// offset order whatever order the calls answer in, an early stop that answers the same rows as
// one call after the other would, and nothing left in flight once a read answers.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {IN_FLIGHT, PAGE_ROWS, readPages} from '../../ui/main/js/paged_reads.js';

// A back end whose calls answer only when the test says so: rows are their positions.
function heldBackEnd() {
  const held = [];
  const fetchPage = (offset, count) =>
    new Promise((resolve, reject) => held.push({offset, count, resolve, reject, settled: false}));
  const answer = (call) => {
    call.settled = true;
    call.resolve(Array.from({length: call.count}, (_, i) => call.offset + i));
  };
  const inFlight = () => held.filter((call) => !call.settled);
  return {held, fetchPage, answer, inFlight};
}

// Lets the read take every answer given so far.
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('a read keeps several calls in flight, never more than its bound, and answers every row in order', async () => {
  const back = heldBackEnd();
  const wanted = PAGE_ROWS * (IN_FLIGHT + 3) + 7;
  const read = readPages(wanted, back.fetchPage, () => true);
  await settle();
  assert.equal(back.inFlight().length, IN_FLIGHT);
  assert.ok(IN_FLIGHT > 1);
  while (back.inFlight().length) {
    // The newest call first: the rows still come back in offset order.
    back.answer(back.inFlight().at(-1));
    await settle();
    assert.ok(back.inFlight().length <= IN_FLIGHT);
  }
  const rows = await read;
  assert.deepEqual(rows, Array.from({length: wanted}, (_, i) => i));
  assert.deepEqual(back.held.map((call) => call.count).at(-1), 7);
});

test('a read that stops early answers the rows up to that page and waits for the calls sent past it', async () => {
  for (const stopAt of [0, 2, IN_FLIGHT + 1]) {
    const back = heldBackEnd();
    const seen = [];
    let answered = null;
    const more = (page) => {
      seen.push(page[0]);
      return page[0] !== stopAt * PAGE_ROWS;
    };
    readPages(PAGE_ROWS * 20, back.fetchPage, () => true, more).then((rows) => (answered = rows));
    for (let call = 0; call <= stopAt; ++call) {
      await settle();
      back.answer(back.held[call]);
    }
    await settle();
    assert.equal(answered, null, `stop at ${stopAt}: still waiting for the calls in flight`);
    assert.deepEqual(seen, Array.from({length: stopAt + 1}, (_, i) => i * PAGE_ROWS));
    for (const call of back.inFlight()) back.answer(call);
    await settle();
    assert.deepEqual(answered, Array.from({length: (stopAt + 1) * PAGE_ROWS}, (_, i) => i), `stop at ${stopAt}`);
    assert.equal(back.held.length, Math.min(20, stopAt + IN_FLIGHT), `stop at ${stopAt}: no call after the stop`);
  }
});

test('a failed call or a stale read answers null once nothing is in flight', async () => {
  for (const spoil of ['fail', 'stale']) {
    const back = heldBackEnd();
    let current = true;
    let answered;
    readPages(PAGE_ROWS * 10, back.fetchPage, () => current).then((rows) => (answered = rows));
    await settle();
    if (spoil === 'fail') {
      back.held[0].settled = true;
      back.held[0].reject(new Error('superseded'));
    } else {
      current = false;
      back.answer(back.held[0]);
    }
    await settle();
    assert.equal(answered, undefined, spoil);
    for (const call of back.inFlight()) back.answer(call);
    await settle();
    assert.equal(answered, null, spoil);
  }
});
