# The parts of the main page, relative to this folder. The script is the entry module with
# everything it imports (js/main.js lists every module of the page in the order they load);
# ui/inline_page.cmake makes them one document.
set(MAIN_PAGE_TEMPLATE index.html)
set(MAIN_PAGE_STYLE style.css)
set(MAIN_PAGE_STARTER first_frame.js)  # runs the page script after the first frame
set(MAIN_PAGE_ENTRY js/main.js)
