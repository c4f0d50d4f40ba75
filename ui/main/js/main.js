// The main page's script: every module of the page, imported in the order in which they take
// their place. A module's own imports come before it; the rest follow this list, so that the
// elements, handlers and settings a later module finds at load are there. The last, startup.js,
// starts the page.

import './bridge.js';           // the way to the back end (both pages)
import './state.js';            // the page-wide state
import './paths.js';            // the path rules (both pages)
import './size_text.js';        // sizes for people (both pages)
import './helpers.js';          // formatting, paths, location names, the cloud probe (no DOM at load)
import './card_text.js';        // texts of the location cards and the footer (no DOM)
import './dom.js';              // element lookup and text-only element building
import './notice.js';           // the passing notice at the foot of the window
import './tip.js';              // tooltips placed beside what they describe
import './dialogs.js';          // Escape closes the dialog on top
import './latest_call.js';      // "newest answer wins" for calls that may overlap
import './storage.js';          // settings in local storage
import './age_scale.js';        // age colours and the age band's curve (no DOM)
import './treemap_layout.js';   // squarified layout (no DOM)
import './sunburst_layout.js';  // sunburst geometry, hover path, hit test (no DOM at load)
import './space_display.js';    // display list and size summary of a listing (no DOM)
import './map_canvas.js';       // the map canvas and its one animation
import './space_nav.js';        // Disk Space navigation, trail, render step, go-to
import './space_list.js';       // the folder list
import './treemap.js';          // treemap drawing and pointer
import './sunburst.js';         // sunburst tree, drawing and pointer
import './top_files.js';        // largest files
import './reclaim.js';          // age band and minimum size
import './result_map.js';       // map of the search result
import './space_controls.js';   // toolbar switches, go-to box, Backspace, resize
import './tabs.js';             // tab switching
import './scope_chips.js';      // the location chips of a scope (search, duplicates)
import './locations.js';        // location cards, scanning, the index events, footer and scope chips
import './search_summary.js';   // texts of the search summary line (no DOM)
import './filter_tokens.js';    // query tokens of the filters, hidden-folder names (no DOM)
import './search_runner.js';    // when searches run, the summary line
import './result_list.js';      // column header, selection, the virtual result list
import './result_keys.js';      // the list's current row, its keys and Enter
import './content_search.js';   // the content box: phrase search inside the name result
import './search_filters.js';   // system areas, settings panel filters, hidden-folder chips
import './folder_tree.js';      // the folder filter panel
import './trash_guard.js';      // which collected copies may go to the Trash (no DOM)
import './collector.js';        // the Collector, its confirmation and the move to the Trash
import './dupes.js';            // Duplicates view: scan, groups, verification, collecting
import './keeper_rule.js';      // keeper rules: effective order, location rank, the kept copy (no DOM)
import './keeper.js';           // keeper rules, selection by rule, collecting damaged copies
import './audit_text.js';       // texts of the folder audit panel (no DOM)
import './audit.js';            // the folder audit panel: verdict, sections, collecting
import './ctx_menu.js';         // the context menu of files and folders, double-click to open
import './update_check.js';     // the update check schedule, banner and install
import './hot_key.js';          // the banner for a quick-search key that cannot be had
import './quit.js';             // the settings panel's quit entry
import './startup.js';          // platform wording, access banner, start-up sequence; calls init()
