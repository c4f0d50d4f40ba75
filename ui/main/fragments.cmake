# The fragments of the main page, relative to this folder. The script fragments are inlined in
# this order as one script: later fragments use the state, helpers and stand-ins of earlier ones
# at load time, and the last statement of the last fragment starts the page.
set(MAIN_PAGE_TEMPLATE index.html)
set(MAIN_PAGE_STYLE style.css)
set(MAIN_PAGE_SCRIPTS
  js/state.js      # bridge and page-wide state
  js/helpers.js    # formatting, paths, location names, the cloud probe (no DOM at load)
  js/card_text.js  # texts of the location cards and the footer (no DOM)
  js/dom.js        # element lookup and text-only element building
  js/latest_call.js  # "newest answer wins" for calls that may overlap
  js/views_pending.js  # stand-ins for the views that are not built yet
  js/tabs.js       # tab switching
  js/locations.js  # location cards, scanning, the index events, footer and scope chips
  js/collector.js  # the Collector, its confirmation and the move to the Trash
  js/dupes.js      # Duplicates view: scan, groups, verification, collecting
  js/keeper_rule.js  # keeper rules: effective order, location rank, the kept copy (no DOM)
  js/keeper.js     # keeper rules, selection by rule, collecting damaged copies
  js/search_summary.js  # texts of the search summary line (no DOM)
  js/filter_tokens.js   # query tokens of the filters, hidden-folder names (no DOM)
  js/search_runner.js   # when searches run, the summary line
  js/result_list.js     # column header, selection, the virtual result list
  js/content_search.js  # the content box: phrase search inside the name result
  js/search_filters.js  # system areas, settings panel filters, hidden-folder chips
  js/folder_tree.js     # the folder filter panel
  js/audit_text.js      # texts of the folder audit panel (no DOM)
  js/audit.js           # the folder audit panel: verdict, sections, collecting
  js/ctx_menu.js        # the context menu of files and folders
  js/startup.js    # platform wording, access banner, start-up sequence; calls init()
)
