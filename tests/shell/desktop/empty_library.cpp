// A shared library with none of the functions the program looks up: built under the name of
// GTK, keybinder or the indicator, and found first by the program, it stands for a system whose
// library cannot be loaded.
