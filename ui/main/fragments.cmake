# The fragments of the main page, relative to this folder. The script fragments are inlined in
# this order as one script: later fragments use the state, helpers and stand-ins of earlier ones
# at load time, and the last statement of the last fragment starts the page.
set(MAIN_PAGE_TEMPLATE index.html)
set(MAIN_PAGE_STYLE style.css)
set(MAIN_PAGE_STARTER first_frame.js)  # runs the script fragments after the first frame
set(MAIN_PAGE_SCRIPTS
  js/state.js      # bridge and page-wide state
  js/helpers.js    # formatting, paths, location names, the cloud probe (no DOM at load)
  js/card_text.js  # texts of the location cards and the footer (no DOM)
  js/dom.js        # element lookup and text-only element building
  js/notice.js     # the passing notice at the foot of the window
  js/tip.js        # tooltips placed beside what they describe
  js/dialogs.js    # Escape closes the dialog on top
  js/latest_call.js  # "newest answer wins" for calls that may overlap
  js/storage.js    # settings in local storage
  js/age_scale.js  # age colours and the age band's curve (no DOM)
  js/treemap_layout.js   # squarified layout (no DOM)
  js/sunburst_layout.js  # sunburst geometry, hover path, hit test (no DOM at load)
  js/space_display.js    # display list and size summary of a listing (no DOM)
  js/map_canvas.js       # the map canvas and its one animation
  js/space_nav.js        # Disk Space navigation, trail, render step, go-to
  js/space_list.js       # the folder list
  js/treemap.js          # treemap drawing and pointer
  js/sunburst.js         # sunburst tree, drawing and pointer
  js/top_files.js        # largest files
  js/reclaim.js          # age band and minimum size
  js/result_map.js       # map of the search result
  js/space_controls.js   # toolbar switches, go-to box, Backspace, resize
  js/tabs.js       # tab switching
  js/scope_chips.js  # the location chips of a scope (search, duplicates)
  js/locations.js  # location cards, scanning, the index events, footer and scope chips
  js/search_summary.js  # texts of the search summary line (no DOM)
  js/filter_tokens.js   # query tokens of the filters, hidden-folder names (no DOM)
  js/search_runner.js   # when searches run, the summary line
  js/result_list.js     # column header, selection, the virtual result list
  js/result_keys.js     # the list's current row, its keys and Enter
  js/content_search.js  # the content box: phrase search inside the name result
  js/search_filters.js  # system areas, settings panel filters, hidden-folder chips
  js/folder_tree.js     # the folder filter panel
  js/trash_guard.js  # which collected copies may go to the Trash (no DOM)
  js/collector.js  # the Collector, its confirmation and the move to the Trash
  js/dupes.js      # Duplicates view: scan, groups, verification, collecting
  js/keeper_rule.js  # keeper rules: effective order, location rank, the kept copy (no DOM)
  js/keeper.js     # keeper rules, selection by rule, collecting damaged copies
  js/audit_text.js      # texts of the folder audit panel (no DOM)
  js/audit.js           # the folder audit panel: verdict, sections, collecting
  js/ctx_menu.js   # the context menu of files and folders, double-click to open
  js/update_check.js  # the update check schedule, banner and install
  js/hot_key.js    # the banner for a quick-search key that cannot be had
  js/quit.js       # the settings panel's quit entry
  js/startup.js    # platform wording, access banner, start-up sequence; calls init()
)
