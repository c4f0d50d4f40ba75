// Bridge and page-wide state of the main page.
//
// The page reaches the back end only through the shell's global object: `invoke` (a command name
// and one argument object; a promise of the reply, rejected with the message text) and `listen`
// (an event name and a handler that gets {payload}). Keys whose value is undefined are left out
// of the JSON, which the back end reads as absent.
//
// Maps keyed by volume id are plain objects: their integer keys enumerate in ascending order,
// which is the order every per-location row of the page uses. Maps keyed by a root have no
// prototype, so no root can collide with an inherited name.

const invoke = (name, args) => window.__SHELL__.invoke(name, args);
const listen = (name, handler) => window.__SHELL__.listen(name, handler);

let SEP = '/';           // the separator the crumbs show; the platform's once platform_info answers
let IS_MAC = false;      // the platform is macOS

let allDrives = [];                      // roots of the mounted volumes that are not remote
let volsByRoot = Object.create(null);    // root -> volume record of every mounted volume
const volCounts = Object.create(null);   // volume id -> files + folders; the indexed set
const volRoots = Object.create(null);    // volume id -> root
const statsEls = Object.create(null);    // volume id -> statistics element of its card
const cardsByRoot = Object.create(null); // root -> location card record
const offlineCloudRoots = new Set();     // cloud provider roots the last probe found unreadable
const cloudProbedAt = Object.create(null); // cloud provider root -> ms of its last probe
const scopeOff = new Set();              // volume ids switched off in the "Search in:" chips

// Disk Space view (the locations reset them when the location shown goes away).
let spaceVol = null;
let navStack = [];
let currentListing = null;
let tiles = [];
let topMode = false;
