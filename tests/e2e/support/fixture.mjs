// Temporary folders of one test: the program's home and runtime folder, and file trees to index.
//
// Every test makes its own, under the system's temporary folder, so tests never share a home, a
// cache or a page address and can run side by side. A tree is described as an object: a key
// holding a string is a file with that content, a key holding an object is a folder.
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

// { base, home, runtimeDir, remove() }; the runtime folder is private, as the system's is.
export async function makeTempDirs() {
  const base = await mkdtemp(path.join(os.tmpdir(), 'seekwell-e2e-'));
  const home = path.join(base, 'home');
  const runtimeDir = path.join(base, 'run');
  await mkdir(home, { mode: 0o700 });
  await mkdir(runtimeDir, { mode: 0o700 });
  return { base, home, runtimeDir, remove: () => rm(base, { recursive: true, force: true }) };
}

// Writes `tree` below `root` (made when missing) and answers the number of files and folders in
// it, the root not counted, as an index of `root` counts them. The files of one folder are written
// together, its folders one after another.
export async function makeTree(root, tree) {
  await mkdir(root, { recursive: true });
  const entries = Object.entries(tree);
  const files = entries.filter(([, content]) => typeof content === 'string');
  await Promise.all(files.map(([name, content]) => writeFile(path.join(root, name), content)));
  const counts = { files: files.length, dirs: 0 };
  for (const [name, content] of entries) {
    if (typeof content === 'string') continue;
    const inner = await makeTree(path.join(root, name), content);
    counts.files += inner.files;
    counts.dirs += inner.dirs + 1;
  }
  return counts;
}

// `folders` folders of `perFolder` files each: a walk of it lasts long enough that the progress
// ticker, which reports at once when a scan starts, reports while the walk still runs.
export function wideTree(folders = 60, perFolder = 100) {
  const tree = {};
  for (let d = 0; d < folders; d += 1) {
    const folder = {};
    for (let f = 0; f < perFolder; f += 1) folder[`file-${f}.txt`] = `${d}/${f}`;
    tree[`folder-${d}`] = folder;
  }
  return tree;
}
