// A row of location chips that says where something runs (the "Search in:" row, the scope of
// the duplicate scan): one chip per indexed location, lit while it is on.
//
// `off` holds the ids switched off; ids no longer indexed leave it at each rebuild, and when no
// location is left on, every one is on again. At least one location always stays on. The row is
// rebuilt only when the set of locations or the choice changed (its signature), since every live
// index update redraws it.

import {volCounts, volRoots} from './state.js';
import {labelForVol} from './helpers.js';
import {el, setShown} from './dom.js';
import {indexedIds} from './locations.js';

// `mark` starts the text of a lit chip; `onToggle` runs after a click changed the choice.
export function scopeChips(row, off, mark, onToggle) {
  let sig = '';

  function render() {
    const ids = indexedIds();
    for (const id of off) if (!(id in volCounts)) off.delete(id);
    if (ids.every((id) => off.has(id))) off.clear();
    if (ids.length < 2) {
      setShown(row, false);
      sig = '';
      return;
    }
    const next = ids.join(',') + '|' + [...off].sort((a, b) => a - b).join(',');
    if (next === sig) return;
    sig = next;
    setShown(row, true);
    for (const chip of row.querySelectorAll('.chip')) chip.remove();
    for (const id of ids) {
      const on = !off.has(id);
      const chip = el('button', on ? 'chip on' : 'chip', (on ? mark : '') + labelForVol(id));
      chip.title = volRoots[id] ?? '';
      chip.addEventListener('click', () => toggle(id));
      row.append(chip);
    }
  }

  function toggle(id) {
    const on = !off.has(id);
    if (on && indexedIds().filter((other) => !off.has(other)).length === 1) return;
    if (on) off.add(id);
    else off.delete(id);
    sig = '';
    render();
    onToggle();
  }

  // The ids switched on, or undefined (every location, later ones included) when all are on.
  function param() {
    const ids = indexedIds();
    const on = ids.filter((id) => !off.has(id));
    return on.length >= 1 && on.length < ids.length ? on : undefined;
  }

  return {render, param};
}
