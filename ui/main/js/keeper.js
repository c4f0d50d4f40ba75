// The keeper panel and the batch actions that apply keeper rules to the duplicate groups:
// "Select by rule" checks, in each set of identical copies of a verified group, every copy but
// the one the rules keep; "Collect damaged" sends the copies that could not be read to the
// Collector where a healthy copy was hashed. Rules load once at start and are stored whole (the
// effective order and the tie rule) after each change. A store that could not be saved still
// holds until the program quits; the panel says so with the reason, until a later store saves.
// Only copies proven identical to another are ever checked: a unique copy, one that failed
// verification, one not yet verified and one that a store manages never are. A damaged copy that
// is collected is not checked either: it is read again before the move to the Trash, and stays
// unless it then proves identical to a copy that stays.

import {invoke} from './bridge.js';
import {keeperRules} from './state.js';
import {$, el, flashText, setShown} from './dom.js';
import {closeOnEscape} from './dialogs.js';
import {collectorAdd} from './collector.js';
import {dupeOrigin, groupElements} from './dupes.js';
import {keeperOrder, ruleChecks, ruleTip} from './keeper_rule.js';

const KEEPER_PANEL = $('keeperPanel');
const KEEPER_BTN = $('keeperBtn');
const KP_LIST = $('kpList');
const KP_TIEBREAK = $('kpTiebreak');
const KP_SAVE_FAILURE = $('kpSaveFailure');
const DUPE_RULE_ALL = $('dupeRuleAll');
const DUPE_DAMAGED = $('dupeDamaged');
const RULE_TIP_UNLOADED = 'In every verified group, keep one copy of each set of identical files — the one from the highest-priority location — and check the rest of that set';

let keeperLoaded = false;

// Saves go one after another, each sending the rules as they stand when its turn comes: two
// quick changes sent at once could reach the back end in either order, and the older one would
// then be what stays stored.
let keeperSaves = Promise.resolve();

function saveKeeperRules(order) {
  keeperRules.priority = order;
  keeperRules.tiebreak = KP_TIEBREAK.value;
  keeperSaves = keeperSaves
      .then(() => invoke('set_keeper_rules', {priority: keeperRules.priority, tiebreak: keeperRules.tiebreak}))
      .then(() => setShown(KP_SAVE_FAILURE, false))
      .catch((e) => {
        KP_SAVE_FAILURE.textContent = e instanceof Error ? e.message : String(e);
        setShown(KP_SAVE_FAILURE, true);
      });
  updateRuleBtn();
}

// Checks the identical copies of the group that the rules do not keep, unchecks every other
// row; answers the number checked.
function applyRuleToGroup(groupEl) {
  const checks = ruleChecks(groupEl.rows, keeperOrder(), keeperRules.tiebreak || 'newest');
  for (const rec of groupEl.rows) rec.cb.checked = checks.has(rec);
  return checks.size;
}

function updateRuleBtn() {
  if (!keeperLoaded) {
    DUPE_RULE_ALL.title = RULE_TIP_UNLOADED;
    return;
  }
  if (keeperRules.priority.length === 0) {
    DUPE_RULE_ALL.title = 'No keeper priority set yet — clicking opens "keeper rules" so you can order your locations first.';
    return;
  }
  DUPE_RULE_ALL.title = ruleTip(keeperOrder());
}

// ---- the panel

function keeperRow(root, i, order) {
  const row = el('div', 'kpRow');
  const name = el('span', 'kpRoot', root);
  name.title = i === 0 ? 'Top priority — copies here survive' : root;
  const up = el('button', 'kpMove', '↑');
  const down = el('button', 'kpMove', '↓');
  up.disabled = i === 0;
  down.disabled = i === order.length - 1;
  up.addEventListener('click', () => moveKeeperRoot(i - 1));
  down.addEventListener('click', () => moveKeeperRoot(i));
  row.append(el('span', 'kpRank', `${i + 1}.`), name, up, down);
  return row;
}

// Swaps entries `i` and `i + 1` of the effective order and stores it.
function moveKeeperRoot(i) {
  const order = keeperOrder();
  [order[i], order[i + 1]] = [order[i + 1], order[i]];
  saveKeeperRules(order);
  renderKeeperPanel();
}

function renderKeeperPanel() {
  KP_TIEBREAK.value = keeperRules.tiebreak || 'newest';
  const order = keeperOrder();
  if (order.length === 0) {
    KP_LIST.replaceChildren(el('div', 'kpEmpty', 'Scan a drive or share first.'));
    return;
  }
  KP_LIST.replaceChildren(...order.map((root, i) => keeperRow(root, i, order)));
}

function setKeeperOpen(open) {
  KEEPER_PANEL.classList.toggle('open', open);
  KEEPER_BTN.classList.toggle('on', open);
  if (open) renderKeeperPanel();
}

KEEPER_BTN.addEventListener('click', () => setKeeperOpen(!KEEPER_PANEL.classList.contains('open')));
$('kpClose').addEventListener('click', () => setKeeperOpen(false));
closeOnEscape(KEEPER_PANEL, () => setKeeperOpen(false));
KP_TIEBREAK.addEventListener('change', () => {
  saveKeeperRules(keeperOrder());
  renderKeeperPanel();
});

// ---- batch actions

DUPE_RULE_ALL.addEventListener('click', () => {
  if (keeperRules.priority.length === 0) {
    setKeeperOpen(true);
    return;
  }
  const all = groupElements();
  if (!all.some((groupEl) => groupEl.classList.contains('verified'))) {
    flashText(DUPE_RULE_ALL, 'None verified — Verify groups first', 'Select by rule', 2500);
    return;
  }
  let files = 0;
  let groups = 0;
  for (const groupEl of all) {
    const checked = applyRuleToGroup(groupEl);
    files += checked;
    if (checked > 0) groups++;
  }
  const top = keeperOrder()[0] ?? 'top location';
  flashText(DUPE_RULE_ALL, `Selected ${files} in ${groups} groups (keeping ${top}) ✓`, 'Select by rule', 2500);
  setTimeout(updateRuleBtn, 2500);
});

// Damaged copies go to the Collector only where the group has a readable copy that was hashed.
DUPE_DAMAGED.title = 'Add every damaged copy (disk read errors) to the Collector — only where a healthy copy of the same file exists in the group; ' +
    'each is read again before the move to the Trash and stays unless it proves identical to a copy that stays';
DUPE_DAMAGED.addEventListener('click', () => {
  let collected = 0;
  let skipped = 0;
  for (const groupEl of groupElements()) {
    const healthy = groupEl.rows.some((rec) => !rec.err && /^[✓◆]/.test(rec.badge.textContent));
    if (!healthy) continue;
    for (const rec of groupEl.rows) {
      if (!rec.damaged) continue;
      if (rec.managed) {
        skipped++;
        continue;
      }
      collectorAdd(rec.file.path, groupEl.dup.size, false, false, dupeOrigin(groupEl));
      collected++;
    }
  }
  let text = 'None found — Verify groups first';
  if (collected > 0) text = `Collected ${collected} damaged ✓` + (skipped > 0 ? ` (${skipped} app-managed left — repair via their app)` : '');
  else if (skipped > 0) text = `${skipped} damaged are app-managed — repair via their app`;
  flashText(DUPE_DAMAGED, text, 'Collect damaged', 3500);
});

updateRuleBtn();
invoke('get_keeper_rules').then((reply) => {
  const [priority, tiebreak] = Array.isArray(reply) ? reply : [];
  keeperRules.priority = Array.isArray(priority) ? priority : [];
  keeperRules.tiebreak = tiebreak || 'newest';
  keeperLoaded = true;
  updateRuleBtn();
}).catch(() => {});
